# VELKOR_SANITIZE builds every target of the tree with a sanitizer, for scripts/test.sh's extra suites:
#   address: AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer; any report ends the program
#   thread:  ThreadSanitizer
# The two cannot share one build. -O1 keeps the instrumented programs fast while leaving stacks readable.
set(VELKOR_SANITIZE "" CACHE STRING "Build with a sanitizer: empty, address (with undefined) or thread")
set_property(CACHE VELKOR_SANITIZE PROPERTY STRINGS "" address thread)

if(VELKOR_SANITIZE STREQUAL "address")
  set(VELKOR_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(VELKOR_SANITIZE STREQUAL "thread")
  set(VELKOR_SANITIZE_FLAGS -fsanitize=thread)
elseif(NOT VELKOR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VELKOR_SANITIZE is '${VELKOR_SANITIZE}'; expected empty, address or thread")
endif()

if(VELKOR_SANITIZE_FLAGS)
  add_compile_options(${VELKOR_SANITIZE_FLAGS} -O1 -g)
  add_link_options(${VELKOR_SANITIZE_FLAGS})
endif()
