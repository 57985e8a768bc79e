#pragma once
// The exception classes of the whole program. Every error the engine raises is
// one of these; the batch dispatcher and the window's handler catch Exception,
// show its Message() and set the exit code. Library errors stop at our wrappers.

#include <exception>
#include <string>
#include <string_view>

namespace orvex {

// A general error carrying the user-visible (Russian) text. Thrown by every
// layer; caught by the top-level handlers, which report Message().
class Exception : public std::exception {
 public:
  explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
  // For the texts' named constants, without a copy at the call site.
  explicit Exception(std::string_view Message) : FMessage(Message) {}
  explicit Exception(const char* Message) : FMessage(Message) {}
  const std::string& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

// The silent abort: raised when the user confirms a cancel. Top-level handlers
// report nothing for it (the batch exit code is still 1).
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

// An operating-system error: Code is the errno value, the message names the
// code and the system text. Raised only through RaiseOSError (src/platform).
class EOSError : public Exception {
 public:
  EOSError(int Code, std::string Message) : Exception(std::move(Message)), FCode(Code) {}
  int Code() const noexcept { return FCode; }

 private:
  int FCode;
};

// A failure of a socket connection, client's or server's (connecting,
// reading, writing, time-out, a malformed packet). Code is the errno value
// when the system failed, 0 otherwise. Raised by src/platform's sockets and
// by src/net; a sync client turns it into a failed call, the server ends
// the connection.
class ESocketConnectionError : public EOSError {
 public:
  explicit ESocketConnectionError(std::string Message) : EOSError(0, std::move(Message)) {}
  explicit ESocketConnectionError(std::string_view Message) : EOSError(0, std::string(Message)) {}
  explicit ESocketConnectionError(const char* Message) : EOSError(0, Message) {}
  ESocketConnectionError(int Code, std::string Message) : EOSError(Code, std::move(Message)) {}
};

// A malformed or unexpected data block or value, or an error reply of the peer.
// Raised by the interpreter and the value codec; on the serving side it
// becomes an error reply and the server goes on.
class EInterpreterError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace orvex
