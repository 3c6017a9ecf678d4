# Compiler settings shared by every target of the project.

function(kwrsa_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wsign-conversion -Werror)
  endif()
endfunction()

if(KWRSA_SANITIZE)
  add_compile_options(-fsanitize=${KWRSA_SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${KWRSA_SANITIZE})
endif()

if(KWRSA_BUILD_FUZZERS)
  # Coverage for libFuzzer in everything the fuzzers link; their own main comes with
  # -fsanitize=fuzzer on the fuzz targets alone.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(MINGW)
  # One file for the host: the C and C++ runtimes and winpthread go inside each binary.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()
