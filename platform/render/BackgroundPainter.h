// SPDX-License-Identifier: MIT
#pragma once

#include "platform/render/Renderer.h"

#include <QImage>
#include <QMutex>

#include <deque>
#include <functional>
#include <memory>

namespace vorel::platform {

class DisplayObject;

// Paints display objects into a picture on a worker thread, one after another in the order they
// were queued, while the GUI thread goes on; the finished picture is announced on the GUI thread
// through the event loop. For work that cannot be joined within a frame. What it paints must stay
// unchanged while it runs and have its bounds worked out (vector drawings and images).
class BackgroundPainter {
public:
    using Finished = std::function<void(const std::shared_ptr<BackgroundPainter>& painter)>;

    // Paints `object` into `picture`, then whatever is queued after it; once the queue is empty,
    // `finished` runs on the GUI thread with this painter, unless it was dropped first.
    static std::shared_ptr<BackgroundPainter> start(std::shared_ptr<QImage> picture,
                                                    std::shared_ptr<const DisplayObject> object,
                                                    const RenderOptions& options, Finished finished);

    // Queues another object after the others; false when the worker has already emptied its queue
    // (continue with a new painter on picture()).
    bool queue(std::shared_ptr<const DisplayObject> object, const RenderOptions& options);
    // Stops after the object being painted; `finished` will not run.
    void drop();
    // The picture painted into; the painter's own until `finished` has run.
    const std::shared_ptr<QImage>& picture() const { return _picture; }

private:
    struct Task {
        std::shared_ptr<const DisplayObject> object;
        RenderOptions options;
    };

    void _run();

    std::shared_ptr<QImage> _picture;
    Finished _finished;
    QMutex _mutex;
    std::deque<Task> _tasks;
    bool _running = true;
    bool _dropped = false;
};

} // namespace vorel::platform
