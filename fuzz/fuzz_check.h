#ifndef KELGRID_2D_FUZZ_FUZZ_CHECK_H
#define KELGRID_2D_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

// A broken property is a crash to libFuzzer: it keeps the input and stops the run.
#define FUZZ_CHECK(cond)                                                               \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

#endif  // KELGRID_2D_FUZZ_FUZZ_CHECK_H
