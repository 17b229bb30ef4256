#include "output/output_state.h"

namespace zot {

GusState gus;
MixState mix;

}  // namespace zot
