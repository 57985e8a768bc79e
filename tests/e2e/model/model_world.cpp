/*
 * Gives the model test its independent view of the disk, of program runs and of list files. Trees
 * become maps from relative path to entry, commands run in a child process with output and exit
 * code collected, and list text is parsed into maps from path to value. Parsed values and
 * fingerprints computed from snapshot entries share one format per list kind, so they can be
 * compared as strings. Snapshot paths use "/" while parsed keys use "\", so one side must be
 * converted before a lookup.
 */
#include "model_world.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <libdeflate.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace orvex::model {

namespace {

// Reads from the descriptor's current offset, so a file just written must be rewound first. A read
// error ends the loop as end of file does and returns what came before it.
std::string ReadAll(int Fd) {
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(Fd, buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

// Rel is empty for the root, which gets no entry of its own. A directory that cannot be opened
// adds no children.
void Walk(const std::string& Root, const std::string& Rel, TSnapshot& Out) {
  std::string dirPath = Rel.empty() ? Root : Root + "/" + Rel;
  DIR* dir = opendir(dirPath.c_str());
  if (!dir) return;
  // Names are collected first so that the directory stream is closed before recursing; deep trees
  // then hold no chain of open descriptors.
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    std::string rel = Rel.empty() ? name : Rel + "/" + name;
    std::string full = Root + "/" + rel;
    struct stat st {};
    // lstat records a link itself instead of following it, so link cycles cannot trap the walk. A
    // name that vanished since the listing is skipped.
    if (lstat(full.c_str(), &st) != 0) continue;
    TEntry entry;
    entry.Mode = st.st_mode & 07777;
    entry.MtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    entry.Inode = st.st_ino;
    if (S_ISDIR(st.st_mode)) {
      entry.Type = 'd';
      entry.MtimeNs = 0;  // a directory's time changes with every entry made in it
      Out[rel] = entry;
      Walk(Root, rel, Out);
      continue;
    }
    if (S_ISREG(st.st_mode)) {
      entry.Type = 'f';
      int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC);
      // Root reads every file; run as a user, an unreadable one shows as such.
      if (fd >= 0) {
        entry.Bytes = ReadAll(fd);
        close(fd);
      } else {
        entry.Bytes = "<unreadable>";
      }
    } else if (S_ISLNK(st.st_mode)) {
      entry.Type = 'l';
      char target[4096];
      ssize_t n = readlink(full.c_str(), target, sizeof target);
      if (n > 0) entry.Bytes.assign(target, static_cast<std::size_t>(n));
    } else {
      // FIFOs, sockets and devices are recorded but not opened: opening a FIFO for reading would
      // block until a writer came.
      entry.Type = 'o';
    }
    Out[rel] = entry;
  }
}

std::string Upper(std::string S) {
  for (char& c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

// A key as a reader should take it: "/" read as "\", "." and empty
// components dropped.
std::string NormalKey(const std::string& Path) {
  // "./a//b" gives "a\b": the "." and the empty part between the slashes are dropped. ".." is kept
  // as it is.
  std::string key, part;
  auto flush = [&] {
    if (!part.empty() && part != ".") key += (key.empty() ? "" : "\\") + part;
    part.clear();
  };
  for (char c : Path) {
    if (c == '/' || c == '\\') {
      flush();
    } else {
      part += c;
    }
  }
  flush();
  return key;
}

bool IsHex(const std::string& S) {
  for (char c : S)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return !S.empty();
}

}  // namespace

// Inside single quotes only the quote itself is special, so it closes the string, adds an escaped
// quote and reopens: it's becomes 'it'\''s'.
std::string ShellQuote(std::string_view Text) {
  std::string quoted = "'";
  for (char c : Text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

TSnapshot TakeSnapshot(const std::string& Root) {
  TSnapshot snapshot;
  Walk(Root, "", snapshot);
  return snapshot;
}

TRunResult RunCommand(const std::vector<std::string>& Argv, const std::string& Cwd, int KillAfterMs,
                      int TimeoutMs) {
  // Output goes to files rather than pipes, so a child that writes much cannot block on a full
  // pipe while the parent only polls. The names are unlinked at once; the open descriptors keep
  // the data.
  char outName[] = "/tmp/orvex-model-out-XXXXXX";
  char errName[] = "/tmp/orvex-model-err-XXXXXX";
  int out = mkstemp(outName), err = mkstemp(errName);
  unlink(outName);
  unlink(errName);
  TRunResult result;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(Cwd.c_str()) != 0) _exit(126);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> argv;
    for (const auto& a : Argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit skips the parent's exit handlers and buffered output, which the fork copied.
    _exit(127);
  }
  auto start = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count();
    bool killNow = KillAfterMs > 0 && ms >= KillAfterMs;
    // The signal is sent once; the loop then goes on until waitpid reaps the child. A KillAfterMs
    // of 0 leaves only the timeout.
    if ((killNow || ms >= TimeoutMs) && !result.Killed) {
      kill(pid, SIGKILL);
      result.Killed = true;
      result.TimedOut = !killNow;
    }
    // Finer polling when a kill is planned, so that it lands close to the requested moment.
    std::this_thread::sleep_for(std::chrono::microseconds(KillAfterMs > 0 ? 200 : 1000));
  }
  // Death by signal is reported as shells do: SIGKILL gives 128 + 9 = 137.
  result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // A run that ended by itself before the kill time was not killed.
  if (result.Killed && !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) result.Killed = false;
  // The child shares these file offsets, so they stand at the end of its output.
  lseek(out, 0, SEEK_SET);
  lseek(err, 0, SEEK_SET);
  result.Out = ReadAll(out);
  result.Err = ReadAll(err);
  close(out);
  close(err);
  return result;
}

// For a repeated key the last line wins.
std::map<std::string, std::string> ParseList(TListKind Kind, const std::string& Text) {
  std::map<std::string, std::string> entries;
  std::size_t pos = 0;
  while (pos < Text.size()) {
    std::size_t end = Text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(pos, end - pos);
    pos = end;
    // CR, LF and CRLF each count as one line end.
    if (pos < Text.size() && Text[pos] == '\r') ++pos;
    if (pos < Text.size() && Text[pos] == '\n') ++pos;
    if (line.empty()) continue;
    std::string key, value;
    bool ok = false;
    if (Kind == TListKind::MD5) {
      // ours: "HEX *path"; md5sum's: "hex  path" or "hex *path", and "\\" before
      // the digest when it escaped the name.
      bool escaped = line[0] == '\\';
      if (escaped) line.erase(0, 1);
      // 32 digits and two separator characters make 34, so a longer line has a name of at least
      // one character.
      if (line.size() > 34 && IsHex(line.substr(0, 32)) && line[32] == ' ' &&
          (line[33] == ' ' || line[33] == '*')) {
        for (std::size_t at = 34; at < line.size(); ++at) {
          char c = line[at];
          if (escaped && c == '\\' && at + 1 < line.size()) {
            char next = line[++at];
            c = next == 'n' ? '\n' : next == 'r' ? '\r' : next;
          }
          key += c;
        }
        value = Upper(line.substr(0, 32));
        ok = true;
      }
    } else if (Kind == TListKind::SFV) {
      if (line[0] == ';') continue;
      // The last blank is the separator, since names may hold blanks: in "my file.txt 0A1B2C3D" it
      // is at 11, and 11 + 9 is the length, 20.
      std::size_t blank = line.rfind(' ');
      if (blank != std::string::npos && blank + 9 == line.size() && IsHex(line.substr(blank + 1))) {
        key = line.substr(0, blank);
        value = Upper(line.substr(blank + 1));
        ok = true;
      }
    } else if (Kind == TListKind::CSV) {
      std::string path;
      std::size_t at = 0;
      // In a quoted path a doubled quote stands for one and ";" is plain text: "a;b""c";1;2 gives
      // the path a;b"c and the value 1;2.
      if (line[0] == '"') {
        at = 1;
        for (; at < line.size(); ++at) {
          if (line[at] == '"') {
            if (at + 1 < line.size() && line[at + 1] == '"') {
              path += '"';
              ++at;
            } else {
              ++at;
              break;
            }
          } else {
            path += line[at];
          }
        }
      } else {
        at = line.find(';');
        if (at != std::string::npos) path = line.substr(0, at);
      }
      if (at != std::string::npos && at < line.size() && line[at] == ';') {
        key = path;
        value = line.substr(at + 1);
        ok = true;
      }
    }
    if (ok) {
      entries[NormalKey(key)] = value;
    } else {
      // An unparsed line is kept under a "?" key, so it shows up in a comparison instead of
      // vanishing.
      entries["?" + line] = "";
    }
  }
  return entries;
}

std::string FromCp1251(const std::string& Text) {
  iconv_t cd = iconv_open("UTF-8", "CP1251");
  // A Windows-1251 character takes at most three bytes in UTF-8; the unused tail is cut off below.
  std::string out(Text.size() * 3 + 4, '\0');
  char* in = const_cast<char*>(Text.data());
  char* at = out.data();
  std::size_t inLeft = Text.size(), outLeft = out.size();
  iconv(cd, &in, &inLeft, &at, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// The result must match the form of ParseList's values: upper-case, zero-padded hex, or
// "time;size" for CSV.
std::string Fingerprint(TListKind Kind, const TEntry& Entry) {
  char text[64];
  if (Kind == TListKind::MD5) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(Entry.Bytes.data(), Entry.Bytes.size(), digest, &size, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < size; ++i) {
      std::snprintf(text, sizeof text, "%02X", digest[i]);
      hex += text;
    }
    return hex;
  }
  if (Kind == TListKind::SFV) {
    std::snprintf(text, sizeof text, "%08X", libdeflate_crc32(0, Entry.Bytes.data(), Entry.Bytes.size()));
    return text;
  }
  // Windows file time: 100 ns steps since 1601-01-01 UTC.
  std::int64_t fileTime =
      (Entry.MtimeNs / 1000000000 + 11644473600LL) * 10000000 + (Entry.MtimeNs % 1000000000) / 100;
  // A time of 1 s and 250 ns with 5 bytes gives "116444736010000002;5"; the odd 50 ns are dropped.
  return std::to_string(fileTime) + ";" + std::to_string(Entry.Bytes.size());
}

}  // namespace orvex::model
