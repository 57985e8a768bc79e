# ORVEX_SANITIZE=ON turns on ASan and UBSan for everything we build (CI's second pass).
add_library(orvex_sanitizers INTERFACE)
if(ORVEX_SANITIZE)
  set(_orvex_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(orvex_sanitizers INTERFACE ${_orvex_san})
  target_link_options(orvex_sanitizers INTERFACE ${_orvex_san})
  # GCC's flow analysis under the sanitizers reports uninitialised members
  # inside the standard library's own headers (std::regex, std::function).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(orvex_sanitizers INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()
if(ORVEX_FUZZ)
  target_compile_options(orvex_sanitizers INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(orvex_sanitizers INTERFACE -fsanitize=address,undefined)
endif()
