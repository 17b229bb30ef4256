// An output that cannot be opened or written (the WAV file, a frame, the video, a file of
// the runner's): what() says which and why. The runner tells it as a file error, apart
// from anything else that goes wrong.
#pragma once

#include <stdexcept>

namespace frontend {

class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace frontend
