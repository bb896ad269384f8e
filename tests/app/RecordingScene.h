// SPDX-License-Identifier: MIT
#pragma once

#include "app/Scene.h"

#include <QVariantMap>

#include <vector>

namespace vorel::test {

// A screen that only records what it was started with: in tests of the hub browser the room and
// log screens stand for the intent that opened them.
class RecordingScene final : public Scene {
public:
    explicit RecordingScene(std::vector<QVariantMap>& starts) : _starts(starts) {}

    void sceneStart(const QVariantMap& parameter) override {
        Scene::sceneStart(parameter);
        _starts.push_back(parameter);
    }

private:
    std::vector<QVariantMap>& _starts;
};

} // namespace vorel::test
