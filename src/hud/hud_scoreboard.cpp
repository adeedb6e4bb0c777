/*
 * Builds the multiplayer scoreboard each frame. boardVisible decides whether it shows and at what
 * alpha, and requestScores asks a connected server for scores. scoreboardScores parses the reply
 * or the World's own scores text, and scoreboardInput gathers names, banners, colours and
 * callbacks for game::mpScoreboardLayout. drawScoreboardItems turns the layout's items into text
 * and rectangle quads. The open, fade, scroll, first-team and request state lives in
 * ctx.scoreboard and carries across frames; the layout's scroll and first team are written back
 * after each draw so the next frame resumes from them.
 */
#include "hud/hud_scoreboard.hpp"

#include "fs/vfs.hpp"
#include "game/killcam/scores_text.hpp"
#include "game/killcam/teams.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/scores.hpp"
#include "game/world/world.hpp"
#include "hud/hud_chat.hpp"
#include "hud/hud_text.hpp"
#include "net/infostring.hpp"
#include "netgame/dedicated.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace tlm::hud {

namespace {

// Minimum gap between two "score" requests while the board is shown or fading.
constexpr int64_t kRequestIntervalMs = 2000;
// Far enough in the past that the first check after a level change, now > kNeverMs + 2000, passes
// for any view time above -998000, so a request goes out at once.
constexpr int64_t kNeverMs = -1000000;

// Splits on whitespace; an all-blank text gives no tokens.
std::vector<std::string> scoreTokens(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    for (std::string t; in >> t;) out.push_back(std::move(t));
    return out;
}

// The gametype's display name: the first token of its text file when the name may be a
// path and the file exists, translated.
std::string scoreGametypeName(const HudContext& ctx) {
    // Connected, the gametype comes from the server's info string; locally from the client
    // setting, or empty without a settings callback.
    std::string g = ctx.remoteConnection ? net::infoValueForKey(ctx.network.serverInfo, "g_gametype")
                                         : (ctx.settings ? ctx.settings("g_gametype") : std::string());
    // The file is tried only when netgame::plainGameName accepts the name; otherwise the raw name
    // goes straight to translation.
    if (ctx.fonts.vfs && netgame::plainGameName(g)) {
        if (const auto bytes = ctx.fonts.vfs->read("maps/mp/gametypes/" + g + ".txt")) {
            const std::vector<std::string> words = scoreTokens(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            if (!words.empty()) {
                g = words.front();
                // A token wrapped in double quotes loses them; a lone quote character, size 1, is
                // kept as it is.
                if (g.size() >= 2 && g.front() == '"' && g.back() == '"') g = g.substr(1, g.size() - 2);
            }
        }
    }
    // Falls back to the untranslated name, which is still the raw gametype when no file was read.
    const std::string* found = findLocalized(ctx, g);
    return found ? *found : g;
}

// The match's objective text for the local client: its first token translated with the
// further tokens in the "&&k" places, or the text unchanged without a translation.
std::string scoreObjectiveText(const HudContext& ctx) {
    // Needs ctx.world; drawScoreboard has already returned when it is null.
    const std::string text = game::mpLocalCvar(*ctx.world, "cg_objectiveText").value_or(std::string());
    const std::vector<std::string> words = scoreTokens(text);
    const std::string* found = words.empty() ? nullptr : findLocalized(ctx, words.front());
    if (!found) return text;
    std::string out = *found;
    // Example: tokens "KEY alpha beta" replace the first "&&1" in KEY's translation with alpha and
    // the first "&&2" with beta; a mark missing from the translation drops its token.
    for (size_t k = 1; k < words.size(); ++k) {
        const std::string mark = "&&" + std::to_string(k);
        const size_t at = out.find(mark);
        if (at != std::string::npos) out.replace(at, mark.size(), words[k]);
    }
    return out;
}

Rgba colourBytes(const game::SbColor& c) { return {unitByte(c[0]), unitByte(c[1]), unitByte(c[2]), unitByte(c[3])}; }

// Whether the board shows this frame; sets the alpha. Steps the open and fade state.
bool boardVisible(HudContext& ctx, int64_t now, float& alpha) {
    ScoreboardState& sb = ctx.scoreboard;
    if (ctx.showScores || ctx.intermission) {
        // Scroll resets only on the frame the board opens, so holding the key keeps the position
        // the layout chose.
        if (!sb.shown) sb.scroll = 0;
        sb.shown = true;
        alpha = 1.0f;
        return true;
    }
    int64_t t = 0;
    // On the first hidden frame the fade starts: t stays 0, giving alpha 1 for this frame.
    if (sb.shown) {
        sb.hideStartMs = now;
        sb.shown = false;
    } else {
        t = now - sb.hideStartMs;
        // The view clock starts again at a level change: a fade from the old level is over.
        if (t > 99 || t < 0) return false;
    }
    // Example: 40 ms after release alpha is (100 - 40) / 100 = 0.6; from t = 100 on, the board has
    // already returned false.
    alpha = static_cast<float>(100 - t) / 100.0f;
    return true;
}

void requestScores(HudContext& ctx, int64_t now) {
    ScoreboardState& sb = ctx.scoreboard;
    // A new level clears the old scores text and the request time, so stale rows aren't parsed and
    // the next check requests at once.
    if (ctx.levelCounter != sb.levelSerial) {
        sb.levelSerial = ctx.levelCounter;
        sb.lastRequestMs = kNeverMs;
        sb.scoresText.clear();
    }
    // Example: a request at 5000 allows the next at 7001 or later.
    if (now > sb.lastRequestMs + kRequestIntervalMs) {
        sb.lastRequestMs = now;
        // The time is stamped even without a sender, so a missing sender isn't retried every
        // frame.
        if (ctx.network.sendReliable) ctx.network.sendReliable("score");
    }
}

// Connected, a client the snapshot lacks is asked of the World with our number and slot 0
// exchanged (our player is slot 0 of the mirror).
int32_t worldSlot(const HudContext& ctx, int32_t client) {
    // Example with clientNumber 3: client 3 maps to slot 0, client 0 to slot 3, and client 5 stays
    // 5. Offline the number is the slot.
    if (!ctx.remoteConnection) return client;
    if (client == ctx.network.clientNumber) return 0;
    return client == 0 ? ctx.network.clientNumber : client;
}

bool snapshotInfo(const HudContext& ctx, int32_t client, std::string& name, int32_t& team) {
    // Only a connected game with a clientInfo callback asks the snapshot; a false return sends
    // callers to the World.
    return ctx.remoteConnection && ctx.network.clientInfo && ctx.network.clientInfo(client, name, team);
}

}  // namespace

void drawScoreboardItems(HudContext& ctx, HudFrame& frame, const std::vector<game::SbItem>& items) {
    for (const game::SbItem& item : items) {
        // Kind 1 items are text; every other kind is drawn as a rectangle.
        if (item.kind == 1) {
            if (item.text.empty()) continue;
            const HudFont* font = fontForTextScale(ctx, frame.height, item.scale);
            if (!font) continue;
            // Text x gets the frame's horizontal offset but y does not; the glyph scale converts
            // the layout's 48-unit line height to this font's pixel height.
            drawText(ctx, frame.out, item.text, item.textX * frame.s + frame.xoff, item.textY * frame.s,
                     frame.s * (item.scale * 48.0f / static_cast<float>(font->font.pixelHeight)), *font,
                     colourBytes(item.textColor), 0.0f, 1.0f, item.style);
            continue;
        }
        render::Quad2D q =
            virtualQuad(frame, item.x, item.y, item.x + item.width, item.y + item.height, colourBytes(item.color));
        // "black" keeps the item's alpha but zeroes its colour; "white" keeps the quad's default
        // texture.
        if (item.material == "black") q.color = {0, 0, 0, q.color[3]};
        else if (item.material != "white") q.texture = hudMaterial(ctx, item.material);
        frame.out.push_back(q);
    }
}

std::string settingOrDefault(const HudContext& ctx, const std::string& name, const std::string& fallback) {
    std::string value = ctx.settings ? ctx.settings(name) : std::string();
    // An empty setting counts as unset, so a cleared setting still yields the fallback.
    return value.empty() ? fallback : value;
}

game::MpScoreTable scoreboardScores(const HudContext& ctx) {
    const game::World& world = *ctx.world;
    // Team lookup for each parsed client: the snapshot when connected and known, else the World's
    // entity at the mapped slot.
    const auto teamOf = [&ctx, &world](int32_t client) {
        std::string name;
        int32_t team = 0;
        if (snapshotInfo(ctx, client, name, team)) return team;
        return game::mpTeamOf(world, game::mpClientEntity(world, worldSlot(ctx, client)));
    };
    const std::string text = ctx.remoteConnection ? ctx.scoreboard.scoresText : game::mpScoresCommand(world);
    // The first two characters of the text are dropped before parsing; a text of two characters or
    // fewer parses as empty.
    return game::mpParseScores(text.size() > 2 ? std::string_view(text).substr(2) : std::string_view(), teamOf);
}

game::MpScoreboardInput scoreboardInput(HudContext& ctx, const HudFrame& frame, const game::MpScoreTable& scores,
                                        float alpha) {
    game::World& world = *ctx.world;
    game::MpScoreboardInput in;
    in.scores = &scores;
    // The lambdas below capture ctx, world or frame by reference, so the returned input is usable
    // only while those live.
    in.localClient = ctx.remoteConnection ? ctx.network.clientNumber : world.mpState->localClient;
    in.alpha = alpha;
    in.playerName = [&ctx, &world](int32_t client) {
        std::string name;
        int32_t team = 0;
        if (snapshotInfo(ctx, client, name, team)) return name;
        return playerNameText(game::mpClientEntity(world, worldSlot(ctx, client)));
    };
    // Connected, every client is shown; locally only clients present in the World with a nonzero
    // state.
    in.showClient = [&ctx, &world](int32_t client) {
        if (ctx.remoteConnection) return true;
        const game::MpClient* c = game::mpClient(world, client);
        return c != nullptr && c->state != 0;
    };
    in.localize = [&ctx](const std::string& t) {
        // A leading '@' is stripped only when something follows it; an untranslated key returns
        // the text with its '@'.
        const std::string_view key = t.size() >= 2 && t[0] == '@' ? std::string_view(t).substr(1) : std::string_view(t);
        const std::string* found = findLocalized(ctx, key);
        return found ? *found : t;
    };
    in.textWidth = [&ctx, &frame](const std::string& t, float scale) {
        const HudFont* font = fontForTextScale(ctx, frame.height, scale);
        if (!font) return 0.0f;
        // Widths are rounded to whole pixels; a missing font measures 0.
        return std::nearbyint(textWidth(t, *font, scale * 48.0f / static_cast<float>(font->font.pixelHeight)));
    };
    in.textHeight = [](float scale) { return scale * 48.0f; };
    in.statusIconMaterial = [&world](int32_t index) {
        const std::vector<std::string>& icons = world.mpState->statusIcons;
        // Status icon indices are 1-based: with three icons, 3 gives icons[2], while 0 and 4 give
        // an empty material.
        return index >= 1 && static_cast<size_t>(index) <= icons.size() ? icons[static_cast<size_t>(index - 1)]
                                                                         : std::string();
    };
    in.topLeft = scoreGametypeName(ctx);
    in.topRight = settingOrDefault(ctx, "mapname", "");
    // Connected, the footer names the server and its address; a local match's host is ours.
    if (ctx.remoteConnection) {
        in.bottomLeft = net::infoValueForKey(ctx.network.serverInfo, "sv_hostname");
        in.bottomRight = ctx.network.serverAddress;
    } else {
        in.bottomLeft = settingOrDefault(ctx, "sv_hostname", "");
    }
    in.objectiveText = scoreObjectiveText(ctx);
    in.axisName = settingOrDefault(ctx, "g_TeamName_Axis", "GAME_AXIS");
    in.alliesName = settingOrDefault(ctx, "g_TeamName_Allies", "GAME_ALLIES");
    in.noTeamBanner = settingOrDefault(ctx, "g_ScoresBanner_None", "mpflag_none");
    in.axisBanner = settingOrDefault(ctx, "g_ScoresBanner_Axis", "mpflag_german");
    in.alliesBanner = settingOrDefault(ctx, "g_ScoresBanner_Allies", "mpflag_american");
    in.spectatorBanner = settingOrDefault(ctx, "g_ScoresBanner_Spectators", "mpflag_spectator");
    // Empty colours pass through, so mpTeamColor settles both teams' colours from what is set.
    const std::string axisColour = settingOrDefault(ctx, "g_TeamColor_Axis", "");
    const std::string alliesColour = settingOrDefault(ctx, "g_TeamColor_Allies", "");
    in.axisColor = game::mpTeamColor(game::kTeamAxis, axisColour, alliesColour);
    in.alliesColor = game::mpTeamColor(game::kTeamAllies, axisColour, alliesColour);
    // Example: a setting of 0 gives 1 and 250 gives 100; 24 is the default.
    in.bannerHeight = std::clamp(menuIntSetting(ctx, "cg_scoreboardBannerHeight", 24), 1, 100);
    in.scroll = ctx.scoreboard.scroll;
    in.tiedFirstTeam = ctx.scoreboard.firstTeam;
    return in;
}

void drawScoreboard(HudContext& ctx, HudFrame& frame) {
    if (!ctx.world || !ctx.world->mpState) return;
    // Nothing is drawn while paused, and the fade state isn't stepped either.
    if (settingIs(ctx, "cl_paused", "1")) return;
    const int64_t now = frame.viewTime;
    float alpha = 1.0f;
    if (!boardVisible(ctx, now, alpha)) return;
    // Requests follow boardVisible, so they only go out while the board is shown or fading.
    if (ctx.remoteConnection) requestScores(ctx, now);
    const game::MpScoreTable scores = scoreboardScores(ctx);
    if (ctx.switches.drawnLog) ctx.drawnPieces.push_back("scores of " + std::to_string(scores.rows.size()));
    const game::MpScoreboardInput input = scoreboardInput(ctx, frame, scores, alpha);
    if (ctx.switches.drawnLog)
        ctx.drawnPieces.push_back("scores footer " + input.bottomLeft + " | " + input.bottomRight);
    const game::MpScoreboardOutput out = game::mpScoreboardLayout(input);
    // Saved for the next frame's input, which reads scroll and tiedFirstTeam back.
    ctx.scoreboard.scroll = out.scroll;
    ctx.scoreboard.firstTeam = out.firstTeam;
    drawScoreboardItems(ctx, frame, out.items);
}

}  // namespace tlm::hud
