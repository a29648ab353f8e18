#pragma once
// Marks a class or function as part of a library's exported interface. Every library is built
// with hidden visibility, so only what carries this mark is seen by other modules; interface
// classes carry it too, so that their type information is shared and dynamic casts work
// across library boundaries.
#define MIVO_EXPORT __attribute__((visibility("default")))
