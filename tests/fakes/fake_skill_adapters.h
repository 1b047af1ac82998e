#pragma once

#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/planning/policy/skill_registry.h"

namespace kestrune {

// Adapters under the given identifiers (by default those the desktop side registers), each
// registered in one registry, that answer what the test queued per adapter and operation and
// record every call. Operations are named "<identifier> <preview|apply|undo>", such as
// "finder apply"; one with nothing queued answers the failure "No answer for <operation>.", so a
// test sees at once which adapter it reached by mistake.
class FakeSkillAdapters {
public:
    struct Call {
        std::string operation;                      // such as "indesign.program undo"
        std::optional<Intent> intent;
        std::optional<ActionPlan> plan;
        std::optional<UndoRecord> record;
        HostContext context;
    };
    std::vector<Call> calls;

    explicit FakeSkillAdapters(std::initializer_list<std::string_view> ids = {"finder", "glyphs", "indesign", "indesign.program", "keynote",
                                                                              "perform", "photoshop", "writing"}) {
        for (const auto id : ids) {
            adapters_.push_back(std::make_unique<One>(*this, std::string(id)));
            registry_.add(*adapters_.back());
        }
    }
    FakeSkillAdapters(const FakeSkillAdapters&) = delete;
    FakeSkillAdapters& operator=(const FakeSkillAdapters&) = delete;

    const SkillRegistry::Registered& registry() const { return registry_; }
    void queue(const std::string& operation, Turn turn) { queued_[operation].push_back(std::move(turn)); }
    std::vector<std::string> operations() const {
        std::vector<std::string> names;
        for (const auto& call : calls) names.push_back(call.operation);
        return names;
    }

private:
    class One final : public SkillAdapter {
    public:
        One(FakeSkillAdapters& owner, std::string id) : owner_(owner), id_(std::move(id)) {}
        std::string_view id() const override { return id_; }
        Turn preview(const Intent& intent, const HostContext& context) override {
            return owner_.note({id_ + " preview", intent, std::nullopt, std::nullopt, context});
        }
        Turn apply(const ActionPlan& plan, const HostContext& context) override {
            return owner_.note({id_ + " apply", std::nullopt, plan, std::nullopt, context});
        }
        Turn undo(const UndoRecord& record, const HostContext& context) override {
            return owner_.note({id_ + " undo", std::nullopt, std::nullopt, record, context});
        }

    private:
        FakeSkillAdapters& owner_;
        std::string id_;
    };

    Turn note(Call call) {
        auto& waiting = queued_[call.operation];
        const auto name = call.operation;
        calls.push_back(std::move(call));
        if (waiting.empty()) return Turn::failure("No answer for " + name + ".");
        auto turn = std::move(waiting.front());
        waiting.pop_front();
        return turn;
    }

    std::vector<std::unique_ptr<One>> adapters_;
    SkillRegistry::Registered registry_;
    std::map<std::string, std::deque<Turn>> queued_;
};

}  // namespace kestrune
