/*
 * Tells when a virtual time is due; a time before the anchor also anchors anew, but is not counted
 * in restarts_.
 */
#include "frontend/live/pacer.h"

namespace frontend::live {

WallNs Pacer::due(machine::Ticks at, WallNs now) {
    if (anchored_ && at >= anchor_virtual_) {
        const WallNs due = anchor_wall_ + ticks_to_ns(at - anchor_virtual_);
        if (now - due <= MaxLag) return due;
        ++restarts_;
    }
    anchored_ = true;
    anchor_virtual_ = at;
    anchor_wall_ = now;
    return now;
}

}  // namespace frontend::live
