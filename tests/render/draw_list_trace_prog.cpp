// Runs one draw-list pass of a scenario and prints the number of items, so that tests can
// set the switches the pass reads once per run.
//   draw_list_trace_prog cull|net|killcam

#include "support/client/draw_list_world.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const std::string scenario = argc > 1 ? argv[1] : "";
    tlm::test::DrawListWorld w;
    w.world->levelTime = 1750;
    w.context.frameAlpha = 0.5f;
    w.context.frameMicros = 77;
    tlm::game::Entity& brush = *w.first("script_brushmodel");
    brush.object->set("origin", tlm::game::Vec3{-200.0f, 0.0f, 0.0f});
    if (scenario == "cull") {
        tlm::game::Entity& actor = w.spawnModel("xmodel/character", {-300.0f, 0.0f, -36.0f}, "actor_axis_test");
        actor.isActor = true;
    } else if (scenario == "net") {
        tlm::game::Entity& shell = w.spawnModel("xmodel/projectile_shell", {10.0f, 20.0f, 30.0f});
        shell.object->set("angles", tlm::game::Vec3{0.0f, 90.0f, 0.0f});
        shell.object->set("$client", int32_t{5});
    } else if (scenario == "killcam") {
        tlm::game::Entity& body = w.spawnModel("xmodel/char\x1b" "acter", {-500.0f, 0.0f, 0.0f}, "actor_axis_test");
        body.isActor = true;
        body.object->set("$deathanim", "death_run");
        w.context.killcamViewActive = true;
    } else {
        std::fprintf(stderr, "unknown scenario\n");
        return 2;
    }
    const auto items = w.draw();
    std::printf("items %zu\n", items.size());
    return 0;
}
