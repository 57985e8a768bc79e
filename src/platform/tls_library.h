#pragma once
// OpenSSL's libssl and libcrypto, opened on first use rather than linked.
//
// Almost no run speaks TLS, and loading and relocating the two libraries
// would cost every start of the programs about as much as the rest of the
// start. The first TLS context opens them (dlopen of the versioned names)
// and binds every function tls_session.cpp calls into one table; a run that
// never makes a context never maps them. OpenSSL's headers still give the
// types, the constants and the prototypes the table is checked against.
//
// Threads: the first use may come from any thread, and several at once; the
// loading happens once and the table is read-only afterwards.

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string>

namespace orvex {

// The versioned names the libraries are opened by: the interface this build
// was compiled against.
inline constexpr char kTlsSslLibrary[] = "libssl.so.3";
inline constexpr char kTlsCryptoLibrary[] = "libcrypto.so.3";

// The functions used, under OpenSSL's own names. What OpenSSL's headers
// define as macros is written out at the call as the ctrl or ex_data call
// it stands for.
struct TTlsLibrary {
  // libcrypto
  decltype(&::ERR_peek_error) ERR_peek_error = nullptr;
  decltype(&::ERR_reason_error_string) ERR_reason_error_string = nullptr;
  decltype(&::ERR_error_string_n) ERR_error_string_n = nullptr;
  decltype(&::ERR_clear_error) ERR_clear_error = nullptr;
  decltype(&::X509_STORE_CTX_get_error_depth) X509_STORE_CTX_get_error_depth = nullptr;
  decltype(&::X509_STORE_CTX_get_ex_data) X509_STORE_CTX_get_ex_data = nullptr;
  decltype(&::X509_STORE_CTX_get_current_cert) X509_STORE_CTX_get_current_cert = nullptr;
  decltype(&::X509_STORE_CTX_set_error) X509_STORE_CTX_set_error = nullptr;
  decltype(&::X509_check_host) X509_check_host = nullptr;
  decltype(&::X509_VERIFY_PARAM_set_flags) X509_VERIFY_PARAM_set_flags = nullptr;
  decltype(&::X509_VERIFY_PARAM_set1_ip_asc) X509_VERIFY_PARAM_set1_ip_asc = nullptr;
  decltype(&::X509_verify_cert_error_string) X509_verify_cert_error_string = nullptr;
  // libssl: contexts
  decltype(&::TLS_client_method) TLS_client_method = nullptr;
  decltype(&::TLS_server_method) TLS_server_method = nullptr;
  decltype(&::SSL_CTX_new) SSL_CTX_new = nullptr;
  decltype(&::SSL_CTX_free) SSL_CTX_free = nullptr;
  decltype(&::SSL_CTX_ctrl) SSL_CTX_ctrl = nullptr;
  decltype(&::SSL_CTX_set_ex_data) SSL_CTX_set_ex_data = nullptr;
  decltype(&::SSL_CTX_get_ex_data) SSL_CTX_get_ex_data = nullptr;
  decltype(&::SSL_CTX_set_options) SSL_CTX_set_options = nullptr;
  decltype(&::SSL_CTX_set_default_read_buffer_len) SSL_CTX_set_default_read_buffer_len = nullptr;
  decltype(&::SSL_CTX_set_num_tickets) SSL_CTX_set_num_tickets = nullptr;
  decltype(&::SSL_CTX_set_verify) SSL_CTX_set_verify = nullptr;
  decltype(&::SSL_CTX_get0_param) SSL_CTX_get0_param = nullptr;
  decltype(&::SSL_CTX_use_certificate_chain_file) SSL_CTX_use_certificate_chain_file = nullptr;
  decltype(&::SSL_CTX_use_PrivateKey_file) SSL_CTX_use_PrivateKey_file = nullptr;
  decltype(&::SSL_CTX_check_private_key) SSL_CTX_check_private_key = nullptr;
  decltype(&::SSL_CTX_set_default_verify_paths) SSL_CTX_set_default_verify_paths = nullptr;
  decltype(&::SSL_CTX_load_verify_locations) SSL_CTX_load_verify_locations = nullptr;
  decltype(&::SSL_load_client_CA_file) SSL_load_client_CA_file = nullptr;
  decltype(&::SSL_CTX_set_client_CA_list) SSL_CTX_set_client_CA_list = nullptr;
  decltype(&::SSL_get_ex_data_X509_STORE_CTX_idx) SSL_get_ex_data_X509_STORE_CTX_idx = nullptr;
  // libssl: connections
  decltype(&::SSL_new) SSL_new = nullptr;
  decltype(&::SSL_free) SSL_free = nullptr;
  decltype(&::SSL_ctrl) SSL_ctrl = nullptr;
  decltype(&::SSL_set_fd) SSL_set_fd = nullptr;
  decltype(&::SSL_get_SSL_CTX) SSL_get_SSL_CTX = nullptr;
  decltype(&::SSL_get0_param) SSL_get0_param = nullptr;
  decltype(&::SSL_set1_host) SSL_set1_host = nullptr;
  decltype(&::SSL_set_connect_state) SSL_set_connect_state = nullptr;
  decltype(&::SSL_set_accept_state) SSL_set_accept_state = nullptr;
  decltype(&::SSL_do_handshake) SSL_do_handshake = nullptr;
  decltype(&::SSL_get_error) SSL_get_error = nullptr;
  decltype(&::SSL_get_verify_result) SSL_get_verify_result = nullptr;
  decltype(&::SSL_read) SSL_read = nullptr;
  decltype(&::SSL_write) SSL_write = nullptr;
  decltype(&::SSL_has_pending) SSL_has_pending = nullptr;
  decltype(&::SSL_is_init_finished) SSL_is_init_finished = nullptr;
  decltype(&::SSL_shutdown) SSL_shutdown = nullptr;
};

// The table, the libraries opened by the first call. Throws
// ESocketConnectionError naming the library when one cannot be opened or
// lacks a function, on this and every later call.
const TTlsLibrary& TlsLibrary();

// Opens the libraries of the given names and fills Into; false with the
// whole text of the failure in Error (the library, and the loader's reason
// or every function missing). TlsLibrary() calls it once with the names
// above.
bool LoadTlsLibrary(const char* SslName, const char* CryptoName, TTlsLibrary& Into, std::string& Error);

}  // namespace orvex
