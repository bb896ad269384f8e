// SPDX-License-Identifier: MIT
#include "platform/display/Stage.h"
#include "platform/render/Renderer.h"
#include "platform/time/VirtualScheduler.h"
#include "ui/ButtonBar.h"
#include "ui/CrystalButton.h"
#include "ui/FlatButton.h"
#include "ui/GameChat.h"
#include "ui/List.h"
#include "ui/NumberStepper.h"
#include "ui/RadioButton.h"
#include "ui/TextInput.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <memory>

using namespace vorel;

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;

// The room screen's controls at full HD, everything shown: the tool column, the tool bar, the
// user list with more rows than fit, the chat input, a stepper, and the chat view with all its
// live lines (links and masked words included).
struct RoomControls {
    RoomControls() {
        for (int i = 0; i < 10; ++i) {
            std::shared_ptr<BaseButton> button;
            if (i % 2)
                button = stage->addChild(std::make_shared<CrystalButton>());
            else
                button = stage->addChild(std::make_shared<FlatButton>());
            button->label->setText(QStringLiteral("ツール %1").arg(i));
            button->setGrid(1, 1 + i * 50, 58, 48);
            button->setToggleSelected(i == 3);
            button->update();
        }
        auto bar = stage->addChild(std::make_shared<ButtonBar>());
        for (const char* name : {"Pencil", "Brush", "Fill", "Eraser"})
            bar->createRadioButton()->label->setText(QString::fromLatin1(name));
        bar->setGrid(80, 0, 340, 50);
        bar->update();

        auto list = stage->addChild(std::make_shared<List>());
        list->addColumn("index", "No.", 40);
        list->addColumn("name", "Name", 300);
        list->addColumn("sid", "SID", 120);
        for (int i = 0; i < 20; ++i)
            list->addData({{"index", i}, {"name", QStringLiteral("ユーザー %1").arg(i)}, {"sid", "a1b2c3"}});
        list->setGrid(80, 100, 500, 250);
        list->update();
        list->setAlpha(0.7);

        auto input = stage->addChild(std::make_shared<TextInput>());
        input->setText(QStringLiteral("@3 こんにちは、今日は何を描きますか"));
        input->setGrid(80, HEIGHT - 40, WIDTH - 300, 40);
        input->update();

        auto stepper = stage->addChild(std::make_shared<NumberStepper>(12, 1, 100, 1));
        stepper->setGrid(WIDTH - 200, 60, 120, 22);
        stepper->update();

        chat = stage->addChild(std::make_shared<GameChat>());
        chat->setGrid(80, 0, WIDTH - 300, HEIGHT - 40);
        chat->update();
        for (int i = 0; i < 8; ++i)
            appendTypicalLine(i);
        scheduler.advanceFrames(30);
    }

    void appendTypicalLine(int i) {
        if (i % 4 == 3)
            chat->appendSystemMessage(QStringLiteral("ユーザー%1さんが入室しました").arg(i), 0xFFFFFF);
        else
            chat->appendMessage(
                QStringLiteral("name%1").arg(i),
                QStringLiteral("see http://example.com/page?id=%1 <b>kill</b> it's fine").arg(i), 0x3366CC);
    }

    ~RoomControls() {
        // The controls cancel their timers on the scheduler they were made with.
        stage.reset();
        chat.reset();
        platform::Scheduler::setCurrent(previous);
    }

    platform::VirtualScheduler scheduler;
    platform::Scheduler* previous = platform::Scheduler::setCurrent(&scheduler);
    std::shared_ptr<platform::Stage> stage = std::make_shared<platform::Stage>(WIDTH, HEIGHT);
    std::shared_ptr<GameChat> chat;
};

void BM_RoomControlsFrame(benchmark::State& state) {
    RoomControls room;
    QImage frame(WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        frame.fill(Qt::transparent);
        state.ResumeTiming();
        platform::Renderer::render(*room.stage, frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_RoomControlsFrame)->Unit(benchmark::kMillisecond);

// One chat line appended to a full chat view, with the frames between lines run outside the
// timing so the fading lines come and go as in a room.
void BM_AppendChatLine(benchmark::State& state) {
    RoomControls room;
    const QString message =
        state.range(0) == 0 ? QString() : QString(static_cast<int>(state.range(0)), u'あ');
    int i = 0;
    for (auto _ : state) {
        if (message.isEmpty())
            room.appendTypicalLine(i++);
        else
            room.chat->appendMessage(QStringLiteral("name"), message, 0x3366CC);
        state.PauseTiming();
        room.scheduler.advanceFrames(3);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AppendChatLine)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace
