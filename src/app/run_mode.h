#pragma once

namespace tavrik {

// What the run does with each track, chosen by the option letter: none, e, d, l, or
// r, which puts edited music back into the game.
enum class RunMode { Interleave, Raw, Decode, List, Replace };

}  // namespace tavrik
