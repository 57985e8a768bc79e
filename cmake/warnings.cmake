# Our own targets link orvex_warnings; third-party code is never compiled with it.
add_library(orvex_warnings INTERFACE)
target_compile_options(orvex_warnings INTERFACE -Wall -Wextra -Wpedantic)
