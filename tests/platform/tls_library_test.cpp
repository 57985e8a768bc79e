// Opening OpenSSL at run time: a library that is missing, or one that is not
// OpenSSL 3, fails with a text naming it, and the real libraries load whole.
#include "platform/tls_library.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(LoadTlsLibrary, FailsNamingTheLibraryAndWhatItLacks) {
  struct Row {
    const char* Name;
    const char* Ssl;
    const char* Crypto;
    std::vector<std::string> Pieces;  // each in the error text
  };
  const Row rows[] = {
      {"libcrypto missing",
       kTlsSslLibrary,
       "libcrypto.so.0-missing",
       {"TLS: не удалось загрузить библиотеку libcrypto.so.0-missing: ", "libcrypto.so.0-missing"}},
      {"libssl missing",
       "libssl.so.0-missing",
       kTlsCryptoLibrary,
       {"TLS: не удалось загрузить библиотеку libssl.so.0-missing: "}},
      // The C library opens, but has none of the functions: all are listed.
      {"not libcrypto",
       kTlsSslLibrary,
       "libc.so.6",
       {"TLS: в библиотеке libc.so.6 нет функций: ERR_peek_error, ", ", X509_verify_cert_error_string"}},
      {"libcrypto in place of libssl",
       kTlsCryptoLibrary,
       kTlsCryptoLibrary,
       {"TLS: в библиотеке libcrypto.so.3 нет функций: TLS_client_method, ", ", SSL_shutdown"}},
  };
  for (const auto& row : rows) {
    TTlsLibrary library;
    std::string error;
    EXPECT_FALSE(LoadTlsLibrary(row.Ssl, row.Crypto, library, error)) << row.Name;
    for (const auto& piece : row.Pieces)
      EXPECT_NE(error.find(piece), std::string::npos) << row.Name << ": " << error;
  }
}

TEST(LoadTlsLibrary, BindsEveryFunctionOfTheSystemsOpenSsl) {
  TTlsLibrary library;
  std::string error;
  ASSERT_TRUE(LoadTlsLibrary(kTlsSslLibrary, kTlsCryptoLibrary, library, error)) << error;
  EXPECT_TRUE(error.empty());
  // The table works: a context made and freed through it.
  SSL_CTX* context = library.SSL_CTX_new(library.TLS_client_method());
  ASSERT_NE(context, nullptr);
  library.SSL_CTX_free(context);
}

}  // namespace
}  // namespace orvex
