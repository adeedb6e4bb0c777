#pragma once

// Runs one script expression of the general built-ins at a time and reads its value or the
// exact message of the script error it raised.

#include "level_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tlm::test {

class GeneralScriptTest : public LevelScriptTest {
protected:
    // `level.r = <expr>;` run with `self`; level.r afterwards (undefined after an error).
    script::Value eval(const std::string& expr, script::Value self = {}) {
        world->vm.level->set("r", script::Value());
        lines.clear();
        run("level.r = " + expr + ";", std::move(self));
        return world->vm.level->get("r");
    }

    // The message of the error that `statement` raised, "(no error)" when it raised none.
    std::string errorOf(const std::string& statement, script::Value self = {}) {
        lines.clear();
        run(statement, std::move(self));
        return lastErrorMessage();
    }
    // The message of the last script error raised in a function main, "(no error)" for none.
    std::string lastErrorMessage() const {
        const std::string line = lastError();
        const std::string mark = "(main): ";
        const size_t at = line.find(mark);
        return at == std::string::npos ? line : line.substr(at + mark.size());
    }

    // A statement run with a self, and the error it must raise ("(no error)" for none).
    struct Call {
        const char* statement;
        script::Value self;
        const char* message;
    };
    void expectErrors(const std::vector<Call>& calls) {
        for (const Call& c : calls) EXPECT_EQ(errorOf(c.statement, c.self), c.message) << c.statement;
    }

    // The objects of an array keyed 0, 1, 2 ... in order; an empty list for any other value
    // or key.
    static std::vector<const script::Object*> objectsOf(const script::Value& v) {
        std::vector<const script::Object*> out;
        if (!v.is<script::ArrayPtr>()) {
            ADD_FAILURE() << "not an array: " << v.toString();
            return out;
        }
        int32_t key = 0;
        for (const auto& [k, value] : v.get<script::ArrayPtr>()->entries) {
            EXPECT_TRUE(!k.isString && k.number == key++) << "array keys are 0, 1, 2 ...";
            out.push_back(value.is<script::ObjectPtr>() ? value.asObject().get() : nullptr);
        }
        return out;
    }

    // A new entity of the class with the fields set.
    game::Entity* spawn(const std::string& classname,
                        const std::vector<std::pair<std::string, script::Value>>& fields = {}) {
        game::Entity* e = world->spawnEntity(classname);
        for (const auto& [name, value] : fields) e->object->set(name, value);
        return e;
    }

    static script::Value of(const game::Entity* e) { return script::Value(e->object); }
};

}  // namespace tlm::test
