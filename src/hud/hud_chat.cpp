/*
 * Feeds the multiplayer chat buffer and the obituary message list, and draws the followed player's
 * name, the chat lines and the line being typed. receiveChatMessage and drawChat both pass the
 * same cg_chatHeight and cg_chatTime values to ctx.chat, one on each add and the other on each
 * frame. queueObituaryMessage turns an obituary into a screen message with team-coloured names and
 * may replace the centre print. drawChat reads its anchor from a client setting and stacks the
 * buffered lines upward from it.
 */
#include "hud/hud_chat.hpp"

#include "game/killcam/obituaries.hpp"
#include "game/killcam/teams.hpp"
#include "game/mp/chat.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/spectate.hpp"
#include "game/world/world.hpp"
#include "hud/hud_text.hpp"

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

namespace tlm::hud {

namespace {

// Shared by the font lookup and, scaled by 48 over the font's pixel height, by the bar-width
// measurement in drawChat.
constexpr float kChatScale = 0.2083333f;

// Menu settings with defaults of 8 lines and 12000 ms.
int32_t chatHeight(const HudContext& ctx) { return menuIntSetting(ctx, "cg_chatHeight", 8); }
int32_t chatTime(const HudContext& ctx) { return menuIntSetting(ctx, "cg_chatTime", 12000); }

// Without a settings callback both colour strings are empty; only the first three components of
// the team colour are kept.
std::array<float, 3> teamRgb(const HudContext& ctx, int32_t team) {
    const std::string axis = ctx.settings ? ctx.settings("g_TeamColor_Axis") : std::string();
    const std::string allies = ctx.settings ? ctx.settings("g_TeamColor_Allies") : std::string();
    const game::MpColor c = game::mpTeamColor(team, axis, allies);
    return {c[0], c[1], c[2]};
}

}  // namespace

// Empty for a null entity, an entity without a script object, or an undefined "name".
std::string playerNameText(const game::Entity* entity) {
    if (!entity || !entity->object) return {};
    const script::Value name = entity->object->get("name");
    return name.isUndefined() ? std::string() : name.toString();
}

void receiveChatMessage(HudContext& ctx, std::string_view kind, std::string_view text) {
    // The drop happens before the buffer and the log, so a dropped message leaves no trace.
    if (kind == "h" && menuIntSetting(ctx, "cg_teamChatsOnly", 0) != 0) return;
    // The text is localized before formatting; the buffer keeps the formatted line, while only the
    // logged copy goes through mpCleanString.
    const std::string line = game::mpChatReceived(localizeMessage(ctx, text));
    ctx.chat.add(line, hudViewTime(ctx), chatHeight(ctx), chatTime(ctx));
    const std::string logged = "[chat] " + game::mpCleanString(line) + "\n";
    std::fwrite(logged.data(), 1, logged.size(), stdout);
}

// Both expiresAt and hideAt are set to startNs plus kMessageShowNs; when the line has no centre
// text, an earlier centre print stays as it was.
void queueObituaryMessage(HudContext& ctx, game::World& world, const game::MpObituary& obituary, uint64_t startNs,
                          int64_t timeMs) {
    const game::ObituaryLine line = game::mpObituaryLine(world, obituary);
    auto obit = std::make_shared<game::ScreenMessage::Obit>();
    obit->leftText = line.attacker;
    obit->rightText = line.victim;
    obit->icon = line.icon;
    obit->iconSize = {line.iconWidth, line.iconHeight};
    obit->iconFlipped = line.iconFlip;
    obit->leftColor = teamRgb(ctx, line.attackerTeam);
    obit->rightColor = teamRgb(ctx, line.victimTeam);
    game::ScreenMessage m;
    m.shownAt = startNs;
    m.expiresAt = m.hideAt = startNs + game::kMessageShowNs;
    m.obit = std::move(obit);
    ctx.messages.push_back(std::move(m));
    if (!line.text.empty()) {
        ctx.centrePrintText = line.text;
        ctx.centrePrintAt = timeMs;
    }
}

// "10 200" gives {10, 200}; "10 20 30" ignores the third number; "10", an empty string, an unset
// setting or no settings callback all fail the read and give {5, defaultY}.
std::array<float, 2> settingPosition(const HudContext& ctx, const std::string& name, float defaultY) {
    std::istringstream in(ctx.settings ? ctx.settings(name) : std::string());
    float x = 0.0f;
    float y = 0.0f;
    in >> x >> y;
    if (in.fail() || in.bad()) return {5.0f, defaultY};
    return {x, y};
}

// Dereferences ctx.world and its mpState, so both must be set; returns quietly when nobody is
// followed, the client has no entity or no font is found.
void drawFollowing(HudContext& ctx, HudFrame& frame) {
    const game::World& world = *ctx.world;
    const int32_t followed = game::mpFollowing(world, world.mpState->localClient);
    if (followed < 0) return;
    const game::Entity* entity = game::mpClientEntity(world, followed);
    if (!entity) return;
    const HudFont* font = fontForTextScale(ctx, frame.height, 1.0f / 3.0f);
    if (!font) return;
    // Fits the font's pixel height to 16 virtual units times frame.s.
    const float scale = frame.s * 16.0f / static_cast<float>(font->font.pixelHeight);
    const Rgba white{255, 255, 255, 255};
    drawText(ctx, frame.out, localizeKey(ctx, "CGAME_FOLLOWING"), frame.width / 2.0f, 40.0f * frame.s, scale, *font,
             white, 0.5f, 1.0f, 3);
    drawText(ctx, frame.out, playerNameText(entity), frame.width / 2.0f, 65.0f * frame.s, scale, *font, white, 0.5f,
             1.0f, 3);
}

// Line j's bar spans py - 10(j+1) to py - 10j, so with the default py of 150 the first bar covers
// 140..150 and the next 130..140.
void drawChat(HudContext& ctx, HudFrame& frame) {
    const HudFont* font = fontForTextScale(ctx, frame.height, kChatScale);
    if (!font) return;
    const float pixels = static_cast<float>(font->font.pixelHeight);
    // Fits the font's pixel height to about 10 virtual units, the height of one bar.
    const float textScale = frame.s * 9.999998f / pixels;
    const auto [px, py] = settingPosition(ctx, "cg_hudChatPosition", 150.0f);
    const std::vector<game::MpChatBuffer::Line> lines = ctx.chat.frame(frame.viewTime, chatHeight(ctx), chatTime(ctx));
    const int32_t bar = hudMaterial(ctx, "hudcolorbar");
    for (size_t j = 0; j < lines.size(); ++j) {
        const game::MpChatBuffer::Line& line = lines[j];
        const float y = py - 10.0f * static_cast<float>(j + 1);
        // Bar width is the measured text width rounded to a whole unit, plus 24 units of padding.
        const float w = std::nearbyint(textWidth(line.text, *font, kChatScale * 48.0f / pixels));
        // Any colour outside 0..9, negative or above 9, falls back to entry 7.
        const size_t index = line.colour >= 0 && line.colour <= 9 ? static_cast<size_t>(line.colour) : 7;
        const std::array<float, 3>& tint = kTab[index];
        // The bar is tinted a quarter of the colour, with 0.6 of the line's alpha.
        render::Quad2D q = virtualQuad(frame, px, y, px + w + 24.0f, y + 10.0f,
                                       {unitByte(tint[0] * 0.25), unitByte(tint[1] * 0.25), unitByte(tint[2] * 0.25),
                                        unitByte(line.alpha * 0.6)});
        q.texture = bar;
        frame.out.push_back(q);
        drawText(ctx, frame.out, line.text, px * frame.s + frame.xoff, (y + 9.0f) * frame.s, textScale, *font,
                 {255, 255, 255, unitByte(line.alpha)}, 0.0f, 1.0f, 3);
    }
    if (!ctx.chatField.typing) return;
    const auto [qx, qy] = settingPosition(ctx, "cg_hudSayPosition", 126.0f);
    const std::string prompt = localizeKey(ctx, ctx.chatField.team ? "EXE_SAYTEAM" : "EXE_SAY");
    // Rounds qy to the nearest whole unit for non-negative values; with the default 126 the typed
    // line is drawn at about 126 + 24 + 10 = 160 units.
    const float t = std::trunc(qy + 0.5f);
    drawText(ctx, frame.out, prompt + ": " + ctx.chatField.text + "_", qx * frame.s + frame.xoff,
             (t + 24.0f + 9.999998f) * frame.s, textScale, *font, {255, 255, 255, 255}, 0.0f, 1.0f, 3);
    // Records only the typed text, not the prompt or the cursor.
    if (ctx.switches.drawnLog) ctx.drawnPieces.push_back("typed " + ctx.chatField.text);
}

}  // namespace tlm::hud
