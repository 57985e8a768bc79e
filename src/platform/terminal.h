#pragma once
// What the batch front needs to know about the process's terminal, and the
// server's log sink about the journal. Safe from any thread.

namespace orvex {

// True when the descriptor (0, 1, 2) is a terminal.
bool IsTerminal(int Fd);
// Columns of the terminal on Fd; 80 when it cannot be told.
int TerminalWidth(int Fd);
// True when Fd is the stream the service manager connected to the journal:
// JOURNAL_STREAM ("DEVICE:INODE") names the file Fd is open on.
bool IsJournalStream(int Fd);

}  // namespace orvex
