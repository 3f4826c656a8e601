#pragma once

// What an audio file's header says of its length. libsndfile reads a file whose audio stops short
// of its header without a word, giving the frames that are there; the header tells how many more
// were meant to follow.

#include <cstdint>

// The frames the header of an open file in libsndfile's `container` (SF_FORMAT_WAV, _WAVEX,
// _RF64, _W64, _AIFF, _CAF) gives its audio when the file ends before that audio does; -1 when
// it does not, when the header leaves the length open (a file written as a stream) or for other
// containers.
int64_t framesOfCutFile(int descriptor, int container);
