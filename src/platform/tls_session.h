#pragma once
// TLS over a connected TCP socket, both ends, through OpenSSL's libssl,
// which the first context opens (tls_library.h): a run without TLS never
// loads it.
//
// A TTlsContext holds what every connection of one side shares: the
// protocol versions, the trusted authorities and the own identity. A
// TTlsSession is one connection's TLS state over a socket descriptor it does
// not own. The descriptor must be non-blocking: every operation does what it
// can at once and says, when it would block, which readiness of the
// descriptor to wait for (TTlsWait); the socket classes do the waiting, with
// their own time-outs and cancels, then call again.
//
// The data inside TLS are the same bytes as over a plain connection: the
// session only encrypts the stream.
//
// Threads: a context may be shared by many sessions on many threads; a
// session is used by one thread at a time. Failures are
// ESocketConnectionError whose text names the cause, OpenSSL's own reason
// included; no key material ever appears in a text.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/read_buffer.h"

struct ssl_st;  // OpenSSL's connection state; only tls_session.cpp sees inside

namespace orvex {

// The client side's settings.
struct TTlsClientOptions {
  std::string CAFile;    // the server's authority or certificate (PEM); empty: the system store
  std::string CertFile;  // the client's own certificate chain (PEM); empty: none
  std::string KeyFile;   // its private key (PEM); needed with CertFile
};

// The server side's settings.
struct TTlsServerOptions {
  std::string CertFile;      // the server's certificate chain (PEM)
  std::string KeyFile;       // its private key (PEM); only its owner may read it
  std::string ClientCAFile;  // when set, a client must present a certificate it signed
  // Names a client certificate must carry (subject name or DNS name) when
  // ClientCAFile is set; empty: any certificate that authority signed.
  std::vector<std::string> ClientNames;
  bool AllowTls12 = false;  // TLS 1.3 only unless set
};

class TTlsContext;
using TTlsContextPtr = std::shared_ptr<TTlsContext>;

// Loads the files of Options. Throws ESocketConnectionError naming the file
// and the reason when one cannot be read or the key does not match the
// certificate, and naming the library when OpenSSL cannot be opened.
TTlsContextPtr MakeTlsClientContext(const TTlsClientOptions& Options);
// As above; also throws when the private key file is readable by anyone but
// its owner (the text says how to mend it).
TTlsContextPtr MakeTlsServerContext(const TTlsServerOptions& Options);

// What an operation that could not finish waits for.
enum class TTlsWait { twNone, twRead, twWrite };

// Where TTlsSession::Ready looks for data.
enum class TTlsLook {
  tlHeld,    // only at what the session holds already: no system call
  tlSocket,  // also at what the socket has (a non-blocking read)
};

class TTlsSession {
 public:
  // A client session that checks the server's certificate against Host (a
  // name, or an IPv4/IPv6 address, which must then be in the certificate).
  static std::unique_ptr<TTlsSession> Client(const TTlsContextPtr& Context, int Fd, const std::string& Host);
  static std::unique_ptr<TTlsSession> Server(const TTlsContextPtr& Context, int Fd);
  ~TTlsSession();
  TTlsSession(const TTlsSession&) = delete;
  TTlsSession& operator=(const TTlsSession&) = delete;

  // One step of the handshake: twNone once it is complete. Throws when it
  // fails (a certificate not accepted, a peer that does not speak TLS).
  TTlsWait Handshake();
  // Reads at most Count bytes; 0 with Wait twNone at the end of the stream,
  // 0 with Wait set when nothing can be read yet. Throws on failure.
  std::size_t Read(void* Data, std::size_t Count, TTlsWait& Wait);
  // Writes at most Count bytes; 0 with Wait set when nothing could be
  // written yet. Throws on failure.
  std::size_t Write(const void* Data, std::size_t Count, TTlsWait& Wait);
  // True when a Read would not block: data, the end of the stream or a
  // failure is there. With tlSocket it takes what the socket holds without
  // blocking into the session's buffer (records that carry no data, such as
  // session tickets, are consumed); otherwise false with Wait set. A wait
  // loop looks with tlHeld first, so that an empty session costs no read
  // before the wait, and with tlSocket once the socket is ready. Never
  // throws: a failure is kept for the next Read.
  bool Ready(TTlsWait& Wait, TTlsLook Look = TTlsLook::tlSocket);
  // Sends the closing alert when it can go at once. Never throws.
  void Shutdown() noexcept;

 private:
  TTlsSession(const TTlsContextPtr& Context, int Fd);
  // Turns the result Rc of an SSL call into a wait, or throws.
  TTlsWait Judge(int Rc);
  // Reads what TLS has into the empty buffer; false with Wait set (or the
  // end noted) when nothing came. Throws on failure.
  bool Fill(TTlsWait& Wait);

  TTlsContextPtr FContext;
  ::ssl_st* FSsl = nullptr;
  std::string FHost;     // the name checked, for messages; empty on the server
  std::string FFailure;  // a failure Ready met, raised by the next Read
  bool FEnded = false;   // the peer ended the stream
  // Small reads (a block's header) are served from here, so that each costs
  // no call into TLS.
  TReadBuffer FHeld;
};

}  // namespace orvex
