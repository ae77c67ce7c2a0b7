# Debian's hardening for every object the package carries, as dpkg-buildflags gives it with hardening=+all:
# checked buffer functions, a stack canary, read-only relocations and symbols bound at start (the package
# test checks the installed binary with hardening-check). The compiler already makes a PIE by default.
option(LUMORA_HARDEN "Build with Debian's hardening flags" ON)
if(LUMORA_HARDEN AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # glibc's checked functions need the optimiser; a Debug build has none and would warn on every file.
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
