// An effect definition text, with every keyword and curve of its elements read back.
#include "fuzz.hpp"

#include "assets/efx.hpp"

#include <stdexcept>

// The seeds are a sprite with model lists and flags, curve graphs written with CRLF line ends, and
// a block of start, end and parms values.
tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"sprite",
         "Sprite\n{\n  name smoke\n  material gfx/smoke\n  count 3 5\n  flags useAlpha relative\n"
         "  spawnflags orgOnSphere\n  models\n  [\n  a.xmodel b.xmodel\n  ]\n}\n"},
        {"curves",
         "Cloud\r\n{\r\n  size\r\n  {\r\n    curve\r\n    [\r\n    0 1\r\n    0.5 2\r\n    1 0\r\n    ]\r\n  }\r\n"
         "  rgb\n  {\n    curve\n    [\n    0 1 0.5 0.25\n    1 0 0 0\n    ]\n  }\n}\n"},
        {"legacy",
         "Tail\n{\n  alpha\n  {\n    start 1\n    end 0\n    parms 0.2 0.5\n    flags linear\n  }\n"
         "  velocity\n  {\n    start 10 0 0\n    end 0 0 5\n  }\n}\n"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        tlm::assets::EfxEffect effect = tlm::assets::parseEfx(tlm::fuzz::input(data, size));
        for (const auto& element : effect.elements) {
            // Each keyword's words are read back as numbers. A runtime_error there reaches the
            // outer catch and ends the whole input.
            for (const auto& [keyword, words] : element.keywords) element.numbers(keyword);
            // A throw from the flag words is caught here alone, so this element's graphs are still
            // sampled.
            try {
                element.flagBits();
                element.spawnFlagBits();
            } catch (const std::runtime_error&) {
            }
            for (const auto& [name, graph] : element.graphs)
                for (int column = 0; column < graph.columns; ++column)
                    for (float t : {-0.5f, 0.0f, 0.3f, 1.0f, 2.0f}) {
                        graph.sample(t, column);
                        graph.integral(t, column);
                    }
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
