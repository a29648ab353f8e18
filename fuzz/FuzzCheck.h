#pragma once
// The fuzz targets' property check: a failed one prints what was expected and aborts, which
// libFuzzer reports as a crash and keeps the input that did it.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                         \
    do {                                                                                              \
        if (!(condition)) {                                                                           \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                             \
        }                                                                                             \
    } while (false)
