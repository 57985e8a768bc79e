// libcrypto is opened first, so that a missing libcrypto is named as such
// rather than as libssl's unmet dependency. Every function is looked up
// before the verdict, so one failure lists all that are missing.
#include "platform/tls_library.h"

#include <vector>

#include "base/exceptions.h"
#include "base/format.h"
#include "platform/dynamic_module.h"
#include "platform/platform_texts.h"

namespace orvex {

namespace {

// Looks up the functions of one library and notes the names it lacks.
class TBinder {
 public:
  TBinder(void* Module, std::vector<std::string>& Missing) : FModule(Module), FMissing(Missing) {}

  template <typename Function>
  void Bind(const char* Name, Function& Slot) {
    std::string ignored;
    void* address = ModuleSymbol(FModule, Name, ignored);
    if (!address) FMissing.emplace_back(Name);
    // A data pointer from dlsym is the function's address (POSIX).
    Slot = reinterpret_cast<Function>(address);
  }

 private:
  void* FModule;
  std::vector<std::string>& FMissing;
};

#define ORVEX_BIND(binder, name) binder.Bind(#name, Into.name)

void BindCrypto(TBinder& Crypto, TTlsLibrary& Into) {
  ORVEX_BIND(Crypto, ERR_peek_error);
  ORVEX_BIND(Crypto, ERR_reason_error_string);
  ORVEX_BIND(Crypto, ERR_error_string_n);
  ORVEX_BIND(Crypto, ERR_clear_error);
  ORVEX_BIND(Crypto, X509_STORE_CTX_get_error_depth);
  ORVEX_BIND(Crypto, X509_STORE_CTX_get_ex_data);
  ORVEX_BIND(Crypto, X509_STORE_CTX_get_current_cert);
  ORVEX_BIND(Crypto, X509_STORE_CTX_set_error);
  ORVEX_BIND(Crypto, X509_check_host);
  ORVEX_BIND(Crypto, X509_VERIFY_PARAM_set_flags);
  ORVEX_BIND(Crypto, X509_VERIFY_PARAM_set1_ip_asc);
  ORVEX_BIND(Crypto, X509_verify_cert_error_string);
}

void BindSsl(TBinder& Ssl, TTlsLibrary& Into) {
  ORVEX_BIND(Ssl, TLS_client_method);
  ORVEX_BIND(Ssl, TLS_server_method);
  ORVEX_BIND(Ssl, SSL_CTX_new);
  ORVEX_BIND(Ssl, SSL_CTX_free);
  ORVEX_BIND(Ssl, SSL_CTX_ctrl);
  ORVEX_BIND(Ssl, SSL_CTX_set_ex_data);
  ORVEX_BIND(Ssl, SSL_CTX_get_ex_data);
  ORVEX_BIND(Ssl, SSL_CTX_set_options);
  ORVEX_BIND(Ssl, SSL_CTX_set_default_read_buffer_len);
  ORVEX_BIND(Ssl, SSL_CTX_set_num_tickets);
  ORVEX_BIND(Ssl, SSL_CTX_set_verify);
  ORVEX_BIND(Ssl, SSL_CTX_get0_param);
  ORVEX_BIND(Ssl, SSL_CTX_use_certificate_chain_file);
  ORVEX_BIND(Ssl, SSL_CTX_use_PrivateKey_file);
  ORVEX_BIND(Ssl, SSL_CTX_check_private_key);
  ORVEX_BIND(Ssl, SSL_CTX_set_default_verify_paths);
  ORVEX_BIND(Ssl, SSL_CTX_load_verify_locations);
  ORVEX_BIND(Ssl, SSL_load_client_CA_file);
  ORVEX_BIND(Ssl, SSL_CTX_set_client_CA_list);
  ORVEX_BIND(Ssl, SSL_get_ex_data_X509_STORE_CTX_idx);
  ORVEX_BIND(Ssl, SSL_new);
  ORVEX_BIND(Ssl, SSL_free);
  ORVEX_BIND(Ssl, SSL_ctrl);
  ORVEX_BIND(Ssl, SSL_set_fd);
  ORVEX_BIND(Ssl, SSL_get_SSL_CTX);
  ORVEX_BIND(Ssl, SSL_get0_param);
  ORVEX_BIND(Ssl, SSL_set1_host);
  ORVEX_BIND(Ssl, SSL_set_connect_state);
  ORVEX_BIND(Ssl, SSL_set_accept_state);
  ORVEX_BIND(Ssl, SSL_do_handshake);
  ORVEX_BIND(Ssl, SSL_get_error);
  ORVEX_BIND(Ssl, SSL_get_verify_result);
  ORVEX_BIND(Ssl, SSL_read);
  ORVEX_BIND(Ssl, SSL_write);
  ORVEX_BIND(Ssl, SSL_has_pending);
  ORVEX_BIND(Ssl, SSL_is_init_finished);
  ORVEX_BIND(Ssl, SSL_shutdown);
}

#undef ORVEX_BIND

// Opens one library; false with the failure's text in Error.
bool OpenLibrary(const char* Name, void*& Module, std::string& Error) {
  std::string reason;
  Module = OpenModule(Name, reason);
  if (!Module) Error = Format(kTextTlsLibraryOpen, {Name, reason});
  return Module != nullptr;
}

// Every name of Names joined by ", ".
std::string JoinNames(const std::vector<std::string>& Names) {
  std::string text;
  for (const auto& name : Names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

}  // namespace

bool LoadTlsLibrary(const char* SslName, const char* CryptoName, TTlsLibrary& Into, std::string& Error) {
  void* crypto = nullptr;
  void* ssl = nullptr;
  if (!OpenLibrary(CryptoName, crypto, Error) || !OpenLibrary(SslName, ssl, Error)) return false;
  std::vector<std::string> missing;
  TBinder cryptoBinder(crypto, missing);
  BindCrypto(cryptoBinder, Into);
  if (!missing.empty()) {
    Error = Format(kTextTlsLibrarySymbols, {CryptoName, JoinNames(missing)});
    return false;
  }
  TBinder sslBinder(ssl, missing);
  BindSsl(sslBinder, Into);
  if (!missing.empty()) {
    Error = Format(kTextTlsLibrarySymbols, {SslName, JoinNames(missing)});
    return false;
  }
  return true;
}

const TTlsLibrary& TlsLibrary() {
  struct TLoaded {
    TTlsLibrary Library;
    std::string Error;
  };
  // A function-local static: the first call loads, concurrent first calls
  // wait for it, and a failure stays the answer (the libraries will not
  // appear later in this process).
  static const TLoaded loaded = [] {
    TLoaded result;
    if (!LoadTlsLibrary(kTlsSslLibrary, kTlsCryptoLibrary, result.Library, result.Error))
      result.Library = TTlsLibrary{};
    return result;
  }();
  if (!loaded.Error.empty()) throw ESocketConnectionError(loaded.Error);
  return loaded.Library;
}

}  // namespace orvex
