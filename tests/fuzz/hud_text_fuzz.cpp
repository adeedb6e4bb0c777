// HUD texts: a message text, a 0 byte, a label, a 0 byte, then the translation of
// "KEY_UNBOUND" (its length in the first byte) and the rest as the translation of "A_B".
// They go through the text preparation, the key names of element texts and the layout.
#include "fuzz.hpp"

#include "game/hud/message_text.hpp"
#include "hud/hud_elements.hpp"
#include "hud/hud_rig.hpp"
#include "hud/hud_text.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using tlm::fuzz::check;

namespace {

tlm::test::HudRig& rig() {
    static tlm::test::HudRig r;
    return r;
}

// One glyph quad per character at most, two with a shadow; every corner finite.
void layOut(const std::string& text, int32_t style, float alignX, float alignY) {
    tlm::test::HudRig& r = rig();
    const tlm::hud::HudFont* font = tlm::hud::loadFont(r.ctx.fonts, "normalFont");
    check(font != nullptr);
    std::vector<tlm::render::Quad2D> out;
    tlm::hud::drawText(r.ctx, out, text, 320.0f, 240.0f, 1.5f, *font, {255, 255, 255, 255}, alignX, alignY, style);
    check(out.size() <= text.size() * (style == 3 || style == 6 ? 2 : 1));
    for (const tlm::render::Quad2D& q : out)
        check(std::isfinite(q.left) && std::isfinite(q.top) && std::isfinite(q.right) && std::isfinite(q.bottom));
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    return {
        {"keys", "Press [{+activate}] to ^1use\0Score: &&1\0\x05[{x}]Hello &&1"s},
        {"pieces", "A_B\x14" "B\x15" "C\x16" "D\x1f" "E &&1 &&2\0\0\0"s},
        {"marked", "GAME_OVER\x15" "extra ^8x ^9y 50^\0label\0"s},
        {"lines", "^1a\nb^\n\n[{\0[{}]\0\x02}]translated"s},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = tlm::fuzz::splitAtZeros(tlm::fuzz::input(data, size));
    const std::string text(parts[0]);
    const std::string label(parts[1]);
    const std::string_view tail = parts[2];
    const size_t unboundLength = tail.empty() ? 0 : std::min<size_t>(static_cast<uint8_t>(tail[0]), tail.size() - 1);
    tlm::test::HudRig& r = rig();
    r.localization.set("KEY_UNBOUND", std::string(tail.substr(tail.empty() ? 0 : 1, unboundLength)));
    r.localization.set("A_B", std::string(tail.substr(tail.empty() ? 0 : 1 + unboundLength)));

    const std::string printed = tlm::game::printMessageText(text);
    check(printed == text || printed == '\x14' + text);
    const std::string localized = tlm::game::localizeTextMessage(printed, [&r](const std::string& key) {
        return r.localization.find(key);
    });
    tlm::hud::localizeServerText(r.ctx, text);
    const std::string shown = tlm::game::hudElemText(label, localized);
    check(label.empty() || localized.empty() || shown.size() <= 255);
    const std::string withKeys = tlm::hud::substituteKeyNames(r.ctx, shown);

    tlm::script::Object element;
    element.set("$text", tlm::script::Value(text));
    element.set("label", tlm::script::Value(label));
    if (!tail.empty() && (tail[0] & 1)) element.set("$value", tlm::script::Value(static_cast<float>(tail.size()) / 3.0f));
    const std::string elementText = tlm::hud::hudElementShownText(r.ctx, element, 1000);

    layOut(withKeys, 0, 0.0f, 0.0f);
    layOut(elementText, 3, 0.5f, 1.0f);
    layOut(localized, 6, 1.0f, 0.5f);
    return 0;
}
