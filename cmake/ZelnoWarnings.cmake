# Warnings for our own targets; third-party headers are included as system headers.
add_library(zelno_warnings INTERFACE)
target_compile_options(zelno_warnings INTERFACE
  -Wall -Wextra -Wformat -Wformat-security -Wvla -Wno-unused-parameter)
