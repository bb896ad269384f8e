// SPDX-License-Identifier: MIT
#include "platform/render/BackgroundPainter.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <utility>

namespace vorel::platform {

// Works through a queue of paint tasks on one thread of Qt's global pool, all into the same
// picture. The first task is stored before the worker exists, so it needs no lock; from then on
// the queue and both flags are guarded by the mutex. When the worker's loop ends, it posts a call
// to the application object's thread, which checks for a drop once more before announcing the
// result.
std::shared_ptr<BackgroundPainter> BackgroundPainter::start(std::shared_ptr<QImage> picture,
                                                            std::shared_ptr<const DisplayObject> object,
                                                            const RenderOptions& options, Finished finished) {
    auto painter = std::make_shared<BackgroundPainter>();
    painter->_picture = std::move(picture);
    painter->_finished = std::move(finished);
    painter->_tasks.push_back({std::move(object), options});
    // The worker holds the painter, so a dropped painter's picture outlives its last paint.
    QThreadPool::globalInstance()->start([painter] {
        painter->_run();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [painter] {
                bool dropped = false;
                {
                    QMutexLocker lock(&painter->_mutex);
                    dropped = painter->_dropped;
                }
                // Called with the mutex released, because a callback that uses queue() or drop()
                // would otherwise deadlock on it.
                if (!dropped)
                    painter->_finished(painter);
            },
            Qt::QueuedConnection);
    });
    return painter;
}

bool BackgroundPainter::queue(std::shared_ptr<const DisplayObject> object, const RenderOptions& options) {
    QMutexLocker lock(&_mutex);
    if (!_running)
        return false;
    _tasks.push_back({std::move(object), options});
    return true;
}

void BackgroundPainter::drop() {
    QMutexLocker lock(&_mutex);
    _dropped = true;
    _tasks.clear();
}

void BackgroundPainter::_run() {
    for (;;) {
        Task task;
        {
            QMutexLocker lock(&_mutex);
            if (_dropped || _tasks.empty()) {
                // Cleared under the lock that found the queue empty, so a concurrent queue()
                // either lands before this check or returns false.
                _running = false;
                return;
            }
            task = std::move(_tasks.front());
            _tasks.pop_front();
        }
        // Painted outside the lock, so queue() and drop() never wait for a render.
        Renderer::render(*task.object, *_picture, task.options);
    }
}

} // namespace vorel::platform
