// TLS sessions through OpenSSL, opened on first use (tls_library.h). Every
// SSL call clears the error queue first, so that SSL_get_error and the
// reason text describe that call only.
// Failures keep OpenSSL's reason (its short text, "certificate has expired",
// "wrong version number") and add ours around it.
#include "platform/tls_session.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "base/exceptions.h"
#include "base/format.h"
#include "platform/peer_address.h"
#include "platform/platform_texts.h"
#include "platform/tls_library.h"

namespace orvex {

namespace {

// The table of OpenSSL's functions. The first context opens the libraries
// (and throws when they are missing); everything else runs after it.
const TTlsLibrary& Tls() { return TlsLibrary(); }

// OpenSSL's reason for the first error queued, then the queue is emptied.
std::string TakeReason() {
  unsigned long code = Tls().ERR_peek_error();
  std::string text;
  if (code != 0) {
    const char* reason = Tls().ERR_reason_error_string(code);
    if (reason) {
      text = reason;
    } else {
      char buffer[256];
      Tls().ERR_error_string_n(code, buffer, sizeof buffer);
      text = buffer;
    }
  }
  Tls().ERR_clear_error();
  return text.empty() ? std::string(kTextTlsUnknownError) : text;
}

// True when the first error queued is the peer's alert about our
// certificate (or its absence).
bool PeerRefusedOurCertificate() {
  unsigned long code = Tls().ERR_peek_error();
  if (ERR_GET_LIB(code) != ERR_LIB_SSL || ERR_GET_REASON(code) < SSL_AD_REASON_OFFSET) return false;
  switch (ERR_GET_REASON(code) - SSL_AD_REASON_OFFSET) {
    case SSL_AD_HANDSHAKE_FAILURE:
    case SSL_AD_BAD_CERTIFICATE:
    case SSL_AD_UNSUPPORTED_CERTIFICATE:
    case SSL_AD_CERTIFICATE_REVOKED:
    case SSL_AD_CERTIFICATE_EXPIRED:
    case SSL_AD_CERTIFICATE_UNKNOWN:
    case SSL_AD_UNKNOWN_CA:
    case SSL_AD_ACCESS_DENIED:
    case SSL_AD_CERTIFICATE_REQUIRED:
      return true;
    default:
      return false;
  }
}

// True when the first error queued says the peer sent something that is no
// TLS at all.
bool PeerSpeaksNoTls() {
  unsigned long code = Tls().ERR_peek_error();
  if (ERR_GET_LIB(code) != ERR_LIB_SSL) return false;
  int reason = ERR_GET_REASON(code);
  return reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_PACKET_LENGTH_TOO_LONG ||
         reason == SSL_R_RECORD_LENGTH_MISMATCH || reason == SSL_R_UNKNOWN_PROTOCOL ||
         reason == SSL_R_HTTP_REQUEST;
}

constexpr std::size_t kClientReadAhead = std::size_t{256} * 1024;

void CheckKeyIsPrivate(const std::string& KeyFile) {
  struct stat st {};
  if (::stat(KeyFile.c_str(), &st) != 0)
    throw ESocketConnectionError(Format(kTextTlsKeyStat, {KeyFile, std::strerror(errno)}));
  // Like sshd: group or others may not touch a private key at all.
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    throw ESocketConnectionError(Format(kTextTlsKeyOpen, {KeyFile, std::string(mode), KeyFile}));
  }
}

}  // namespace

class TTlsContext {
 public:
  explicit TTlsContext(bool Server) {
    FCtx = Tls().SSL_CTX_new(Server ? Tls().TLS_server_method() : Tls().TLS_client_method());
    if (!FCtx) throw ESocketConnectionError(Format(kTextTlsSetup, {TakeReason()}));
    Tls().SSL_CTX_set_ex_data(FCtx, 0, this);
    // Blocks are framed by their own length, so a stream cut without the
    // closing alert loses nothing unnoticed: it reads as the end.
    Tls().SSL_CTX_set_options(FCtx, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    Tls().SSL_CTX_ctrl(FCtx, SSL_CTRL_MODE,
                       SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
    // One read takes whatever has arrived, not a record header and then its
    // body: a reply costs one system call instead of two. Bytes read ahead
    // are invisible to poll(), which is why Ready() asks TLS before a wait.
    Tls().SSL_CTX_ctrl(FCtx, SSL_CTRL_SET_READ_AHEAD, 1, nullptr);
  }
  ~TTlsContext() { Tls().SSL_CTX_free(FCtx); }
  TTlsContext(const TTlsContext&) = delete;
  TTlsContext& operator=(const TTlsContext&) = delete;

  void LoadIdentity(const std::string& CertFile, const std::string& KeyFile) {
    if (CertFile.empty() && KeyFile.empty()) return;
    if (CertFile.empty()) throw ESocketConnectionError(Format(kTextTlsKeyNoCert, {KeyFile}));
    if (KeyFile.empty()) throw ESocketConnectionError(Format(kTextTlsCertNoKey, {CertFile}));
    Tls().ERR_clear_error();
    if (Tls().SSL_CTX_use_certificate_chain_file(FCtx, CertFile.c_str()) != 1)
      throw ESocketConnectionError(Format(kTextTlsCertFile, {CertFile, TakeReason()}));
    if (Tls().SSL_CTX_use_PrivateKey_file(FCtx, KeyFile.c_str(), SSL_FILETYPE_PEM) != 1)
      throw ESocketConnectionError(Format(kTextTlsKeyFile, {KeyFile, TakeReason()}));
    if (Tls().SSL_CTX_check_private_key(FCtx) != 1)
      throw ESocketConnectionError(Format(kTextTlsKeyMismatch, {KeyFile, CertFile, TakeReason()}));
  }

  void LoadAuthorities(const std::string& CAFile) {
    Tls().ERR_clear_error();
    int ok = CAFile.empty() ? Tls().SSL_CTX_set_default_verify_paths(FCtx)
                            : Tls().SSL_CTX_load_verify_locations(FCtx, CAFile.c_str(), nullptr);
    if (ok != 1) throw ESocketConnectionError(Format(kTextTlsCAFile, {CAFile, TakeReason()}));
  }

  SSL_CTX* Get() const { return FCtx; }
  std::vector<std::string> ClientNames;

  // The server's check of a client certificate: the authority's verdict,
  // then, for the certificate itself, the names it must carry.
  static int VerifyClient(int PreverifyOk, X509_STORE_CTX* Store) {
    if (!PreverifyOk || Tls().X509_STORE_CTX_get_error_depth(Store) != 0) return PreverifyOk;
    auto* ssl = static_cast<SSL*>(
        Tls().X509_STORE_CTX_get_ex_data(Store, Tls().SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = static_cast<TTlsContext*>(Tls().SSL_CTX_get_ex_data(Tls().SSL_get_SSL_CTX(ssl), 0));
    if (!self || self->ClientNames.empty()) return 1;
    X509* cert = Tls().X509_STORE_CTX_get_current_cert(Store);
    for (const auto& name : self->ClientNames) {
      // The DNS names of the certificate, or its common name when it has none.
      if (Tls().X509_check_host(cert, name.c_str(), name.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS,
                                nullptr) == 1)
        return 1;
    }
    Tls().X509_STORE_CTX_set_error(Store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }

 private:
  SSL_CTX* FCtx = nullptr;
};

TTlsContextPtr MakeTlsClientContext(const TTlsClientOptions& Options) {
  auto context = std::make_shared<TTlsContext>(false);
  // A file's contents arrive as a run of full records: read ahead takes
  // several of them with one system call instead of one each. Only the
  // client: the server's connections read small requests.
  Tls().SSL_CTX_set_default_read_buffer_len(context->Get(), kClientReadAhead);
  Tls().SSL_CTX_ctrl(context->Get(), SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
  Tls().SSL_CTX_set_verify(context->Get(), SSL_VERIFY_PEER, nullptr);
  context->LoadAuthorities(Options.CAFile);
  // A named file is trusted as it stands: it may be the server's own
  // certificate, or an intermediate authority, rather than a root.
  if (!Options.CAFile.empty())
    Tls().X509_VERIFY_PARAM_set_flags(Tls().SSL_CTX_get0_param(context->Get()), X509_V_FLAG_PARTIAL_CHAIN);
  context->LoadIdentity(Options.CertFile, Options.KeyFile);
  return context;
}

TTlsContextPtr MakeTlsServerContext(const TTlsServerOptions& Options) {
  auto context = std::make_shared<TTlsContext>(true);
  SSL_CTX* ctx = context->Get();
  Tls().SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION,
                     Options.AllowTls12 ? TLS1_2_VERSION : TLS1_3_VERSION, nullptr);
  // No resumption: a ticket would only be bytes a client did not ask for.
  Tls().SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  Tls().SSL_CTX_set_num_tickets(ctx, 0);
  Tls().SSL_CTX_ctrl(ctx, SSL_CTRL_SET_SESS_CACHE_MODE, SSL_SESS_CACHE_OFF, nullptr);
  if (!Options.KeyFile.empty()) CheckKeyIsPrivate(Options.KeyFile);
  context->LoadIdentity(Options.CertFile, Options.KeyFile);
  if (!Options.ClientCAFile.empty()) {
    Tls().ERR_clear_error();
    if (Tls().SSL_CTX_load_verify_locations(ctx, Options.ClientCAFile.c_str(), nullptr) != 1)
      throw ESocketConnectionError(Format(kTextTlsCAFile, {Options.ClientCAFile, TakeReason()}));
    // The authority is named in the request, so a client can pick its certificate.
    if (STACK_OF(X509_NAME)* names = Tls().SSL_load_client_CA_file(Options.ClientCAFile.c_str()))
      Tls().SSL_CTX_set_client_CA_list(ctx, names);
    Tls().ERR_clear_error();
    context->ClientNames = Options.ClientNames;
    Tls().SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                             &TTlsContext::VerifyClient);
  }
  return context;
}

TTlsSession::TTlsSession(const TTlsContextPtr& Context, int Fd) : FContext(Context) {
  Tls().ERR_clear_error();
  FSsl = Tls().SSL_new(Context->Get());
  if (!FSsl || Tls().SSL_set_fd(FSsl, Fd) != 1) {
    std::string reason = TakeReason();
    Tls().SSL_free(FSsl);
    throw ESocketConnectionError(Format(kTextTlsSetup, {reason}));
  }
}

TTlsSession::~TTlsSession() { Tls().SSL_free(FSsl); }

std::unique_ptr<TTlsSession> TTlsSession::Client(const TTlsContextPtr& Context, int Fd,
                                                 const std::string& Host) {
  std::unique_ptr<TTlsSession> session(new TTlsSession(Context, Fd));
  session->FHost = Host;
  SSL* ssl = session->FSsl;
  Tls().SSL_set_connect_state(ssl);
  TPeerAddress address;
  Tls().ERR_clear_error();
  bool ok;
  if (TPeerAddress::Parse(Host, address)) {
    ok = Tls().X509_VERIFY_PARAM_set1_ip_asc(Tls().SSL_get0_param(ssl), Host.c_str()) == 1;
  } else {
    ok = Tls().SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                        const_cast<char*>(Host.c_str())) == 1 &&
         Tls().SSL_set1_host(ssl, Host.c_str()) == 1;
  }
  if (!ok) throw ESocketConnectionError(Format(kTextTlsHandshake, {Host, TakeReason()}));
  return session;
}

std::unique_ptr<TTlsSession> TTlsSession::Server(const TTlsContextPtr& Context, int Fd) {
  std::unique_ptr<TTlsSession> session(new TTlsSession(Context, Fd));
  Tls().SSL_set_accept_state(session->FSsl);
  return session;
}

TTlsWait TTlsSession::Handshake() {
  Tls().ERR_clear_error();
  int rc = Tls().SSL_do_handshake(FSsl);
  if (rc == 1) return TTlsWait::twNone;
  int error = Tls().SSL_get_error(FSsl, rc);
  if (error == SSL_ERROR_WANT_READ) return TTlsWait::twRead;
  if (error == SSL_ERROR_WANT_WRITE) return TTlsWait::twWrite;
  long verdict = Tls().SSL_get_verify_result(FSsl);
  const bool client = !FHost.empty();
  if (verdict != X509_V_OK) {
    Tls().ERR_clear_error();
    std::string reason = verdict == X509_V_ERR_APPLICATION_VERIFICATION
                             ? std::string(kTextTlsClientNames)
                             : std::string(Tls().X509_verify_cert_error_string(verdict));
    throw ESocketConnectionError(client ? Format(kTextTlsServerCert, {FHost, reason})
                                        : Format(kTextTlsClientCert, {reason}));
  }
  std::string reason;
  if (error == SSL_ERROR_SSL) {
    bool notTls = client && PeerSpeaksNoTls();
    reason = TakeReason();
    if (notTls) reason = Format(kTextTlsNotTls, {reason});
  } else if (error == SSL_ERROR_SYSCALL && errno != 0) {
    reason = std::strerror(errno);
    Tls().ERR_clear_error();
  } else {
    reason = kTextTlsClosedInHandshake;
    Tls().ERR_clear_error();
  }
  throw ESocketConnectionError(client ? Format(kTextTlsHandshake, {FHost, reason})
                                      : Format(kTextTlsClientHandshake, {reason}));
}

TTlsWait TTlsSession::Judge(int Rc) {
  int error = Tls().SSL_get_error(FSsl, Rc);
  switch (error) {
    case SSL_ERROR_WANT_READ:
      return TTlsWait::twRead;
    case SSL_ERROR_WANT_WRITE:
      return TTlsWait::twWrite;
    case SSL_ERROR_ZERO_RETURN:
      FEnded = true;
      return TTlsWait::twNone;
    case SSL_ERROR_SYSCALL:
      if (errno == 0) {
        FEnded = true;
        Tls().ERR_clear_error();
        return TTlsWait::twNone;
      }
      {
        std::string reason = std::strerror(errno);
        Tls().ERR_clear_error();
        throw ESocketConnectionError(Format(kTextTlsIo, {reason}));
      }
    default: {
      // With TLS 1.3 the server judges a client's certificate after the
      // client's handshake is over: its verdict arrives as an alert here.
      bool refused = !FHost.empty() && PeerRefusedOurCertificate();
      std::string reason = TakeReason();
      throw ESocketConnectionError(refused ? Format(kTextTlsClientRefused, {FHost, reason})
                                           : Format(kTextTlsIo, {reason}));
    }
  }
}

bool TTlsSession::Fill(TTlsWait& Wait) {
  unsigned char* space = FHeld.Space();
  Tls().ERR_clear_error();
  errno = 0;
  int n = Tls().SSL_read(FSsl, space, static_cast<int>(TReadBuffer::kSize));
  if (n > 0) {
    FHeld.Filled(static_cast<std::size_t>(n));
    Wait = TTlsWait::twNone;
    return true;
  }
  Wait = Judge(n);
  return false;
}

std::size_t TTlsSession::Read(void* Data, std::size_t Count, TTlsWait& Wait) {
  Wait = TTlsWait::twNone;
  if (FHeld.Empty()) {
    if (!FFailure.empty()) throw ESocketConnectionError(FFailure);
    if (FEnded || Count == 0) return 0;
    if (TReadBuffer::Direct(Count)) {
      // A large read goes straight into the caller's memory.
      Tls().ERR_clear_error();
      errno = 0;
      int n = Tls().SSL_read(FSsl, Data, static_cast<int>(std::min<std::size_t>(Count, INT_MAX)));
      if (n > 0) return static_cast<std::size_t>(n);
      Wait = Judge(n);
      return 0;
    }
    if (!Fill(Wait)) return 0;
  }
  return FHeld.Take(Data, Count);
}

std::size_t TTlsSession::Write(const void* Data, std::size_t Count, TTlsWait& Wait) {
  Wait = TTlsWait::twNone;
  if (Count == 0) return 0;
  Tls().ERR_clear_error();
  errno = 0;
  int n = Tls().SSL_write(FSsl, Data, static_cast<int>(std::min<std::size_t>(Count, INT_MAX)));
  if (n > 0) return static_cast<std::size_t>(n);
  Wait = Judge(n);
  if (Wait == TTlsWait::twNone) throw ESocketConnectionError(Format(kTextTlsIo, {kTextTlsClosed}));
  return 0;
}

bool TTlsSession::Ready(TTlsWait& Wait, TTlsLook Look) {
  Wait = TTlsWait::twNone;
  if (!FHeld.Empty() || !FFailure.empty() || FEnded) return true;
  // Bytes TLS read ahead are invisible to poll(): they count as held.
  if (Look == TTlsLook::tlHeld && !Tls().SSL_has_pending(FSsl)) {
    Wait = TTlsWait::twRead;
    return false;
  }
  try {
    if (Fill(Wait)) return true;
  } catch (const Exception& e) {
    FFailure = e.Message();
    return true;
  }
  return Wait == TTlsWait::twNone;
}

void TTlsSession::Shutdown() noexcept {
  if (Tls().SSL_is_init_finished(FSsl) && !FEnded && FFailure.empty()) {
    Tls().ERR_clear_error();
    Tls().SSL_shutdown(FSsl);
  }
  Tls().ERR_clear_error();
}

}  // namespace orvex
