#pragma once
// What the batch front needs to know about the process's terminal.
// Safe from any thread.

namespace orvex {

// True when the descriptor (0, 1, 2) is a terminal.
bool IsTerminal(int Fd);
// Columns of the terminal on Fd; 80 when it cannot be told.
int TerminalWidth(int Fd);

}  // namespace orvex
