// SPDX-License-Identifier: MIT
#include "draw/Canvas.h"

#include "draw/AlphaLoop.h"
#include "draw/Tween.h"
#include "draw/XBase.h"
#include "platform/display/Stage.h"
#include "platform/render/BackgroundPainter.h"
#include "platform/render/BandPainter.h"
#include "platform/render/Renderer.h"
#include "platform/text/TextField.h"
#include "ui/CustomCursor.h"

#include <QLineF>
#include <QPainter>
#include <QPolygonF>
#include <QRegion>
#include <QScopedValueRollback>

#include <cmath>
#include <limits>

namespace vorel {

using platform::BlendMode;

const QStringList Canvas::BLEND_LIST = {
    QStringLiteral("normal"),     QStringLiteral("layer"),     QStringLiteral("multiply"),
    QStringLiteral("screen"),     QStringLiteral("lighten"),   QStringLiteral("darken"),
    QStringLiteral("difference"), QStringLiteral("add"),       QStringLiteral("subtract"),
    QStringLiteral("invert"),     QStringLiteral("alpha"),     QStringLiteral("erase"),
    QStringLiteral("overlay"),    QStringLiteral("hardlight"), QStringLiteral("shader"),
};

bool Canvas::mobileRendering = false;

namespace {

// Antialiasing reaches a pixel beyond a shape's geometric box, and hairlines are one device pixel
// wide whatever the zoom; this margin (view pixels) covers both.
constexpr int REPAINT_MARGIN = 2;
// Above this share of the image a full render (on every core) beats repainting the parts.
constexpr double PARTIAL_AREA_LIMIT = 0.5;

std::shared_ptr<QImage> transparentImage(int width, int height) {
    auto image = std::make_shared<QImage>(std::max(1, width), std::max(1, height),
                                          QImage::Format_ARGB32_Premultiplied);
    image->fill(Qt::transparent);
    return image;
}

platform::RenderOptions layerOptions(const QTransform& matrix) {
    platform::RenderOptions options;
    options.transform = matrix;
    options.smoothing = false;
    return options;
}

// Whether the painted object can be repainted by itself on an area: its own placement, opacity,
// filters and mask would otherwise be lost, since a drawn object is painted as a root.
bool paintsAsRoot(const platform::DisplayObject& object) {
    return object.alpha() == 1 && object.transform().isIdentity() && object.filters().empty() &&
           !object.mask() && !object.is3D();
}

} // namespace

// The layer-image cache. Each stroke layer's image (_bitmapDataLayers) is a cached picture of its
// vector layer at renderMatrix; LayerState remembers what it was last rendered from.
//
// Where its parts are, in this file:
// - LayerState (here): the view, size, paper version and entries (one per drawn object, with its
//   bounds in a StrokeIndex) of the last render.
// - input, _paintObject: a new record is painted straight into its layer's image, on top.
// - _queuePaint, _takeBackgroundPicture, _holdsHeavyObject, _dropBackgroundPainter: records too
//   large for a frame, and the later ones of their layer, painted on a worker.
// - renderingBitmap: decides, per layer, between nothing, a partial and a full render.
// - _renderLayerFully, _recordRendered: the full render and what it records.
// - _renderLayerPartially, _repaintArea: repainting only where objects changed.
// - _takeSnapshot: the snapshot preview composed from the cached images when they are current.
// - takeScreenShotBitmapData, takeScreenShotBitmapDataOrderSize: renders in place, off the worker.
//
// Its rules:
// 1. The image is current when it was rendered at the present renderMatrix, view size, paper
//    version and layer visibility, and nothing was painted into it at another view since (stale).
//    Anything else needs a full render.
// 2. A new object is only ever the layer's topmost child, so painting it on top with its blend
//    equals a full render; its entry is appended.
// 3. Objects hidden, shown, removed or given another blend or colour transform are repainted only
//    inside their bounds (plus REPAINT_MARGIN): there everything the index finds is painted again,
//    paper first. A change that reaches everywhere (the alpha blend, an object placed or masked on
//    its own), children added or reordered by other means, or more than PARTIAL_AREA_LIMIT of the
//    image falls back to a full render.
// 4. While a layer's records are painted on a worker its image lacks them: only a full render is
//    then current, and a layer holding a heavy object is fully rendered on the worker too, showing
//    its old picture until the new one is taken on the event loop — except for screenshots, which
//    need every picture at once.
// 5. The paper version changes only when the paper's drawing does, so a screenshot at the present
//    view and paper renders nothing again.
struct Canvas::LayerState {
    // One a drawn object, so kept small: a busy room has a hundred thousand of them.
    struct Entry {
        // A weak pointer keeps the object's memory (and so its address) from being reused while
        // the entry lasts, so comparing it with a child by owner tells whether that is the object.
        std::weak_ptr<platform::DisplayObject> object;
        // The box in layer (canvas) coordinates, strokes included, rounded outwards.
        float left = 0, top = 0, right = 0, bottom = 0;
        // The colour transform it was last painted with; none for the identity.
        std::unique_ptr<platform::ColorTransform> colorTransform;
        BlendMode blend = BlendMode::NORMAL;
        bool everywhere = false;
        bool visible = true;
        bool gone = false;

        bool isObject(const std::shared_ptr<platform::DisplayObject>& node) const {
            return !object.owner_before(node) && !node.owner_before(object);
        }
        QRectF bounds() const { return QRectF(QPointF(left, top), QPointF(right, bottom)); }
        void setBounds(const QRectF& box) {
            // Beyond single precision's range a side goes to infinity, still outwards.
            constexpr double LARGEST = std::numeric_limits<float>::max();
            constexpr float INFINITE = std::numeric_limits<float>::infinity();
            const auto near = [&](double value) {
                return static_cast<float>(std::clamp(value, -LARGEST, LARGEST));
            };
            const auto down = [&](double value) {
                const float rounded = near(value);
                return rounded > value ? std::nextafter(rounded, -INFINITE) : rounded;
            };
            const auto up = [&](double value) {
                const float rounded = near(value);
                return rounded < value ? std::nextafter(rounded, INFINITE) : rounded;
            };
            left = down(box.left());
            top = down(box.top());
            right = up(box.right());
            bottom = up(box.bottom());
        }
        bool paintedAs(const platform::DisplayObject& node) const {
            const bool samePaint = colorTransform ? *colorTransform == node.colorTransform()
                                                  : node.colorTransform().isIdentity();
            return visible == node.visible() && blend == node.blendMode() && samePaint;
        }
        void recordLook(const platform::DisplayObject& node) {
            visible = node.visible();
            blend = node.blendMode();
            colorTransform = node.colorTransform().isIdentity()
                                 ? nullptr
                                 : std::make_unique<platform::ColorTransform>(node.colorTransform());
        }
    };

    bool valid = false;
    // Something was painted into the image at another matrix or size than it was rendered at.
    bool stale = false;
    QTransform matrix;
    QSize size;
    std::uint64_t paperVersion = 0;
    bool layerVisible = true;
    // Grows a record at a time without a vector's spare capacity.
    std::deque<Entry> entries;
    StrokeIndex index;

    void add(const std::shared_ptr<platform::DisplayObject>& object, const platform::DisplayObject& layer) {
        Entry& entry = entries.emplace_back();
        entry.object = object;
        entry.setBounds(object->getBounds(&layer));
        entry.recordLook(*object);
        // Destination-in clears the layer wherever the object has no paint: it reaches everything.
        entry.everywhere = entry.blend == BlendMode::ALPHA || !paintsAsRoot(*object);
        index.insert(entry.bounds(), entry.everywhere);
    }
};

struct Canvas::TransitionSubject {
    Canvas* canvas = nullptr;
};

Canvas::Canvas() {
    _transitionSubject = std::make_shared<TransitionSubject>();
    _transitionSubject->canvas = this;

    _vectorSprite = std::make_shared<platform::Sprite>();
    _vectorSprite->setVisible(false);
    _rastorSprite = std::make_shared<platform::Sprite>();
    for (int i = 0; i < LAYER_COUNT; ++i) {
        _vectorLayers[i] = _vectorSprite->addChild(std::make_shared<platform::Sprite>());
        _vectorLayers[i]->setBlendMode(BlendMode::LAYER);
        _bitmapDataLayers[i] =
            transparentImage(static_cast<int>(interfaceWidth), static_cast<int>(interfaceHeight));
        _rastorLayers[i] = _rastorSprite->addChild(std::make_shared<platform::Bitmap>(_bitmapDataLayers[i]));
        _layerStates[i] = std::make_unique<LayerState>();
    }
    _temporarySprite = std::make_shared<platform::Sprite>();
    _statusTextField = std::make_shared<platform::TextField>();
    _statusTextField->setSelectable(false);
    _statusTextField->setMouseEnabled(false);
    _statusTextField->setWidth(300);
    _statusTextField->setAutoSize(platform::TextFieldAutoSize::RIGHT);
    addChild(_vectorSprite);
    addChild(_rastorSprite);
    addChild(_temporarySprite);
    addChild(_statusTextField);

    _toolSet = createCanvasTools(*this);
    _tools = std::move(_toolSet.tools);
    _activeTool = _tools.at(0).get();
    _activeTool->active();

    _mouseDownListener = on(platform::PointerEvent::DOWN,
                            [this](platform::PointerEvent& event) { _onCanvasMouseDown(event); });
    _rollOverListener = on(platform::PointerEvent::ROLL_OVER, [this] {
        if (_activeTool->customCursorID)
            CustomCursor::changeCursor(*_activeTool->customCursorID);
        else
            CustomCursor::cursorToAuto();
    });
    _rollOutListener = on(platform::PointerEvent::ROLL_OUT, [this] {
        if (_activeTool->customCursorID)
            CustomCursor::cursorToAuto();
    });
}

Canvas::~Canvas() {
    if (_transitionTween)
        _transitionTween->kill();
    for (int i = 0; i < LAYER_COUNT; ++i)
        _dropBackgroundPainter(i);
}

void Canvas::setActiveToolIndex(int index) {
    if (index == _activeToolIndex || index < 0 || index >= static_cast<int>(_tools.size()))
        return;
    _activeToolIndex = index;
    _activeTool->inactive();
    _activeTool = _tools[index].get();
    _activeTool->active();
}

void Canvas::setBlend(const QString& name) {
    if (name == _blend)
        return;
    const auto index = BLEND_LIST.indexOf(name);
    _blendIndex = index < 0 ? 0 : static_cast<unsigned int>(index);
    _blend = BLEND_LIST[_blendIndex];
}

std::shared_ptr<platform::Sprite> Canvas::getTemporarySprite() {
    auto sprite = std::make_shared<platform::Sprite>();
    sprite->setBlendMode(static_cast<BlendMode>(_blendIndex));
    return _temporarySprite->addChild(std::move(sprite));
}

void Canvas::output(const QString& body) {
    const auto ghost = getTemporarySprite();
    _activeTool->input(body, ghost->graphics());
    const QString record =
        XBase::encode(layer) + XBase::encode(_activeToolIndex) + XBase::encode(_blendIndex) + body;
    // Every output keeps its own ghost; each echo takes away the oldest of its text, so a second
    // identical stroke sent before the first echo never leaves a ghost behind.
    _ghostSprite[record].push_back(ghost);
    _output(record);
}

void Canvas::_output(const QString&) {}

std::shared_ptr<platform::Shape>
Canvas::input(const QString& record, const std::optional<platform::ColorTransform>& colorTransform) {
    if (const auto found = _ghostSprite.find(record); found != _ghostSprite.end()) {
        const auto ghost = found->second.front();
        found->second.pop_front();
        if (found->second.empty())
            _ghostSprite.erase(found);
        if (const auto parent = ghost->parent())
            parent->removeChild(ghost);
    }
    const std::uint32_t layerIndex = XBase::decode(QStringView(record).left(1));
    auto object = std::make_shared<platform::Shape>();
    if (colorTransform)
        object->setColorTransform(*colorTransform);
    if (layerIndex >= LAYER_COUNT)
        return object;
    const auto& vectorLayer = _vectorLayers[layerIndex];
    vectorLayer->addChild(object);

    const std::uint32_t toolIndex = XBase::decode(QStringView(record).mid(1, 1));
    const std::uint32_t blendIndex = XBase::decode(QStringView(record).mid(2, 1));
    const bool knownTool = toolIndex < _tools.size();
    const bool knownBlend = blendIndex < static_cast<std::uint32_t>(BLEND_LIST.size());
    if (knownTool) {
        _tools[toolIndex]->input(record.mid(3), object->graphics());
        // The drawing is finished; the room keeps it for as long as the round lasts.
        object->graphics().squeeze();
        const BlendMode blend = knownBlend ? static_cast<BlendMode>(blendIndex) : BlendMode::NORMAL;
        // Set before painting: a heavy drawing is handed to a worker that reads the object's
        // compositing while it paints, so the object must not change after that.
        object->setBlendMode(blend);
        _paintObject(static_cast<int>(layerIndex), object, blend);
    }
    LayerState& state = *_layerStates[layerIndex];
    if (state.valid)
        state.add(object, *vectorLayer);
    if (!knownTool)
        throw RecordError("unknown tool " + std::to_string(toolIndex) + " in a stroke record");
    if (!knownBlend)
        throw RecordError("unknown blend " + std::to_string(blendIndex) + " in a stroke record");
    return object;
}

void Canvas::_paintObject(int layerIndex, const std::shared_ptr<platform::Shape>& object, BlendMode blend) {
    platform::RenderOptions options = layerOptions(renderMatrix);
    options.colorTransform = object->colorTransform();
    options.blendMode = blend;
    LayerState& state = *_layerStates[layerIndex];
    if (state.matrix != renderMatrix || state.size != _bitmapDataLayers[layerIndex]->size())
        state.stale = true;
    const bool heavy = !(object->graphics().paintCost(renderMatrix) <= heavyPaintPixels);
    if (heavy)
        _heavyObjects[layerIndex].push_back(object);
    if (heavy || _backgroundPainters[layerIndex]) {
        _queuePaint(layerIndex, object, options);
        return;
    }
    platform::Renderer::render(*object, *_bitmapDataLayers[layerIndex], options);
    _rastorLayers[layerIndex]->imageChanged();
}

void Canvas::_queuePaint(int layerIndex, const std::shared_ptr<platform::DisplayObject>& object,
                         const platform::RenderOptions& options, const std::shared_ptr<QImage>& base) {
    // The worker only reads the object; its bounds are worked out here, where they are cached.
    object->getBounds(object.get());
    std::shared_ptr<platform::BackgroundPainter>& painter = _backgroundPainters[layerIndex];
    if (painter && painter->queue(object, options))
        return;
    // A painter that has emptied its queue is continued by a new one on its picture.
    auto picture = painter ? painter->picture()
                   : base  ? base
                           : std::make_shared<QImage>(_bitmapDataLayers[layerIndex]->copy());
    painter = platform::BackgroundPainter::start(
        std::move(picture), object, options,
        [canvas = weak_from_this(),
         layerIndex](const std::shared_ptr<platform::BackgroundPainter>& finished) {
            if (const auto alive = canvas.lock())
                static_cast<Canvas&>(*alive)._takeBackgroundPicture(layerIndex, finished);
        });
}

void Canvas::_takeBackgroundPicture(int layerIndex,
                                    const std::shared_ptr<platform::BackgroundPainter>& painter) {
    // A painter that a later one continues leaves the layer alone.
    if (_backgroundPainters[layerIndex] != painter)
        return;
    _backgroundPainters[layerIndex].reset();
    _bitmapDataLayers[layerIndex] = painter->picture();
    _rastorLayers[layerIndex]->setImage(painter->picture());
}

bool Canvas::_holdsHeavyObject(int layerIndex) {
    auto& heavy = _heavyObjects[layerIndex];
    const platform::Sprite* layer = _vectorLayers[layerIndex].get();
    std::erase_if(heavy, [layer](const std::weak_ptr<platform::DisplayObject>& entry) {
        const auto object = entry.lock();
        return !object || object->parent().get() != layer;
    });
    return std::any_of(heavy.begin(), heavy.end(), [](const auto& entry) { return entry.lock()->visible(); });
}

void Canvas::_dropBackgroundPainter(int layerIndex) {
    if (const auto& painter = _backgroundPainters[layerIndex])
        painter->drop();
    _backgroundPainters[layerIndex].reset();
}

void Canvas::clear() {
    forceBreakTool();
    for (int i = 0; i < LAYER_COUNT; ++i) {
        _dropBackgroundPainter(i);
        _heavyObjects[i].clear();
        _vectorLayers[i]->removeChildren();
        _layerStates[i]->valid = false;
    }
    _temporarySprite->removeChildren();
    _ghostSprite.clear();
    rendering();
}

void Canvas::forceBreakTool() {
    _activeTool->forceBreak();
}

QPointF Canvas::getMousePoint() const {
    QPointF view = mousePosition();
    // Moves every coordinate off the exact grid of the record's thousandths, always the same way
    // for the same position, so that truncation never flips between neighbours.
    const auto nudge = [](double value) {
        return std::fmod(value, 0.0005) >= 0.00025 ? value + 0.00025 : value - 0.00025;
    };
    view = QPointF(nudge(view.x()), nudge(view.y()));
    const QPointF point = renderMatrix.inverted().map(view);
    return {std::clamp(point.x(), 0.0, static_cast<double>(canvasWidth - 1)),
            std::clamp(point.y(), 0.0, static_cast<double>(canvasHeight - 1))};
}

void Canvas::eraseFromPoint(unsigned int, QPointF) {}

quint32 Canvas::getColorFromPoint(unsigned int layerIndex, QPointF point) const {
    if (layerIndex >= LAYER_COUNT)
        return 0;
    const QImage& image = *_bitmapDataLayers[layerIndex];
    const double x = std::trunc(point.x());
    const double y = std::trunc(point.y());
    if (!(x >= 0 && y >= 0 && x < image.width() && y < image.height()))
        return 0;
    return qUnpremultiply(image.pixel(static_cast<int>(x), static_cast<int>(y)));
}

void Canvas::updateBackground() {
    // Drawing the same paper again would change nothing but make every cached image of layer 0 look
    // out of date (a screenshot calls this before and after its shot).
    const PaperState wanted{_background, canvasWidth, canvasHeight};
    if (_paperDrawn == wanted)
        return;
    _paperDrawn = wanted;
    platform::Graphics& paper = _vectorLayers[0]->graphics();
    paper.clear();
    if (_background) {
        paper.lineStyle(0, 0x000000, 0.2);
        paper.beginFill(0xFFFFFF, 1.0);
        paper.drawRect(0, 0, canvasWidth, canvasHeight);
        paper.endFill();
    }
    ++_paperVersion;
}

void Canvas::setIsVector(bool value) {
    if (value == _isVector)
        return;
    _isVector = value;
    if (value) {
        _rastorSprite->setVisible(false);
        if (!mobileRendering) {
            _vectorSprite->setVisible(true);
        } else {
            if (_mobilePreviewTween && _mobilePreviewTween->tweenProgressing())
                _mobilePreviewTween->forceComplete();
            if (_mobilePreviewSprite)
                _endPreview();
            _takeSnapshot();
        }
    } else {
        _rastorSprite->setVisible(true);
        if (mobileRendering) {
            if (_mobilePreviewSprite) {
                // While it fades, the backdrop and the snapshot fade as one picture.
                _mobilePreviewSprite->setBlendMode(BlendMode::LAYER);
                _mobilePreviewTween = std::make_unique<Tween>(_mobilePreviewSprite);
                _mobilePreviewTween->onTweenComplete = [this] { _endPreview(); };
                _mobilePreviewTween->start(5, {{QStringLiteral("alpha"), 0.0}});
            }
        } else {
            _vectorSprite->setVisible(false);
        }
    }
    rendering();
}

void Canvas::_takeSnapshot() {
    // Fully opaque, the preview needs no picture of its own: each frame while the view moves is
    // the backdrop and one transformed image straight onto the stage.
    _mobilePreviewSprite = addChild(std::make_shared<platform::Sprite>());
    _mobilePreviewBitmapData =
        transparentImage(static_cast<int>(interfaceWidth), static_cast<int>(interfaceHeight));

    // The layer images already hold the vector tree's picture at the matrix they were rendered
    // at; composing them is the snapshot, placed by that matrix. Only when they are out of date
    // beyond a few changed strokes is the tree rendered again.
    const QSize viewSize = _mobilePreviewBitmapData->size();
    const LayerState& front = *_layerStates[0];
    const bool cached = std::all_of(_layerStates.begin(), _layerStates.end(), [&](const auto& state) {
        return state->valid && !state->stale && state->size == viewSize && state->matrix == front.matrix;
    });
    const QTransform current = renderMatrix;
    QTransform shotMatrix = renderMatrix;
    if (cached) {
        renderMatrix = front.matrix;
        for (int i = 0; i < LAYER_COUNT; ++i)
            if (!_renderLayerPartially(i))
                _renderLayerFully(i);
        shotMatrix = front.matrix;
        renderMatrix = current;
    } else {
        for (int i = 0; i < LAYER_COUNT; ++i)
            _renderLayerFully(i);
    }
    {
        QPainter painter(_mobilePreviewBitmapData.get());
        for (int i = 0; i < LAYER_COUNT; ++i)
            if (_vectorLayers[i]->visible())
                painter.drawImage(0, 0, *_bitmapDataLayers[i]);
    }
    platform::Graphics& backdrop = _mobilePreviewSprite->graphics();
    backdrop.lineStyle(0, 0x000000, 0.2);
    backdrop.beginBitmapFill(AlphaLoop::bitmap(), QTransform(), true, false);
    backdrop.drawRect(0, 0, canvasWidth, canvasHeight);
    backdrop.endFill();
    _mobilePreviewBitmap =
        _mobilePreviewSprite->addChild(std::make_shared<platform::Bitmap>(_mobilePreviewBitmapData, true));
    _mobilePreviewDefaultMatrix = shotMatrix.inverted();
    _mobilePreviewBitmap->setTransform(_mobilePreviewDefaultMatrix);
}

void Canvas::_endPreview() {
    if (_mobilePreviewSprite) {
        if (const auto parent = _mobilePreviewSprite->parent())
            parent->removeChild(_mobilePreviewSprite);
    }
    _mobilePreviewSprite.reset();
    _mobilePreviewBitmap.reset();
    _mobilePreviewBitmapData.reset();
    // The tween may be the caller (its completion); it is idle then and may be destroyed.
    _mobilePreviewTween.reset();
}

void Canvas::rendering() {
    if (_isVector)
        renderingVector();
    else
        renderingBitmap();
    if (onRendering)
        onRendering();
    const int distance = static_cast<int>(
        QLineF(renderMatrix.map(QPointF(0, 0)), renderMatrix.map(QPointF(1000, 0))).length());
    const unsigned int colour = distance > 10240 ? 0xFF0000 : 0x000000;
    _statusTextField->setDefaultTextFormat(
        platform::TextFormat(platform::TextFormat::sansSerifFamily(), 10, colour));
    _statusTextField->setText(QString::number(distance / 10) + QStringLiteral(" %"));
}

QString Canvas::statusText() const {
    return _statusTextField->text();
}

unsigned int Canvas::statusColor() const {
    return _statusTextField->textColor();
}

void Canvas::renderingVector() {
    _vectorSprite->setTransform(renderMatrix);
    _temporarySprite->setTransform(renderMatrix);
    if (_mobilePreviewSprite)
        _mobilePreviewSprite->setTransform(renderMatrix);
    if (onRenderingVector)
        onRenderingVector();
}

void Canvas::renderingBitmap() {
    for (int i = 0; i < LAYER_COUNT; ++i) {
        const LayerState& state = *_layerStates[i];
        const bool sameView =
            state.valid && !state.stale && state.matrix == renderMatrix &&
            state.size == QSize(static_cast<int>(interfaceWidth), static_cast<int>(interfaceHeight)) &&
            state.paperVersion == _paperVersion && state.layerVisible == _vectorLayers[i]->visible();
        if (!sameView || !_renderLayerPartially(i))
            _renderLayerFully(i);
    }
    _temporarySprite->setTransform(renderMatrix);
}

QImage& Canvas::_ensureLayerImage(int layerIndex) {
    const QSize view(static_cast<int>(std::max<quint32>(1, interfaceWidth)),
                     static_cast<int>(std::max<quint32>(1, interfaceHeight)));
    if (_bitmapDataLayers[layerIndex]->size() != view) {
        _bitmapDataLayers[layerIndex] = transparentImage(view.width(), view.height());
        _rastorLayers[layerIndex]->setImage(_bitmapDataLayers[layerIndex]);
    }
    return *_bitmapDataLayers[layerIndex];
}

void Canvas::_renderLayerFully(int layerIndex) {
    // Everything queued is in the tree, and this picture shows all of it.
    _dropBackgroundPainter(layerIndex);
    QImage& image = _ensureLayerImage(layerIndex);
    const platform::Sprite& vectorLayer = *_vectorLayers[layerIndex];
    const auto& children = vectorLayer.children();
    if (!_renderInPlace && vectorLayer.visible() && _holdsHeavyObject(layerIndex) &&
        std::all_of(children.begin(), children.end(),
                    [](const auto& child) { return paintsAsRoot(*child); })) {
        // The paper here, the drawn objects on the worker; the layer shows its old picture until
        // the new one is done.
        const auto picture = transparentImage(image.width(), image.height());
        {
            QPainter painter(picture.get());
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setTransform(renderMatrix);
            vectorLayer._paintContent(painter);
        }
        platform::RenderOptions options = layerOptions(renderMatrix);
        for (const auto& child : children) {
            if (!child->visible())
                continue;
            options.colorTransform = child->colorTransform();
            options.blendMode = child->blendMode();
            _queuePaint(layerIndex, child, options, picture);
        }
        _recordRendered(layerIndex);
        return;
    }
    image.fill(Qt::transparent);
    if (_vectorLayers[layerIndex]->visible())
        platform::Renderer::renderBanded(*_vectorLayers[layerIndex], image, layerOptions(renderMatrix));
    _rastorLayers[layerIndex]->imageChanged();
    _recordRendered(layerIndex);
}

void Canvas::_recordRendered(int layerIndex) {
    LayerState& state = *_layerStates[layerIndex];
    const platform::Sprite& vectorLayer = *_vectorLayers[layerIndex];
    state.valid = true;
    state.stale = false;
    state.matrix = renderMatrix;
    state.size = _bitmapDataLayers[layerIndex]->size();
    state.paperVersion = _paperVersion;
    state.layerVisible = vectorLayer.visible();
    state.entries.clear();
    state.index.reset(canvasWidth, canvasHeight);
    for (const auto& child : vectorLayer.children())
        state.add(child, vectorLayer);
}

bool Canvas::_renderLayerPartially(int layerIndex) {
    // The image lacks the records still queued, so only a full render is up to date; and a layer
    // that holds an object too large for a frame is rendered on the worker.
    if (_backgroundPainters[layerIndex] || (!_renderInPlace && _holdsHeavyObject(layerIndex)))
        return false;
    LayerState& state = *_layerStates[layerIndex];
    const platform::Sprite& vectorLayer = *_vectorLayers[layerIndex];
    std::vector<const LayerState::Entry*> changed;
    const auto leave = [&](LayerState::Entry& entry) {
        entry.gone = true;
        if (entry.visible)
            changed.push_back(&entry);
    };
    // The layer's children must be the recorded objects in their order, some perhaps removed;
    // anything else (an object added or moved by other means) needs the full render.
    std::size_t next = 0;
    for (const auto& child : vectorLayer.children()) {
        while (next < state.entries.size() && !state.entries[next].isObject(child)) {
            LayerState::Entry& entry = state.entries[next++];
            if (entry.gone)
                continue;
            const auto object = entry.object.lock();
            if (object && object->parent().get() == &vectorLayer)
                return false;
            leave(entry);
        }
        if (next == state.entries.size())
            return false;
        LayerState::Entry& entry = state.entries[next++];
        if (!entry.paintedAs(*child)) {
            entry.recordLook(*child);
            changed.push_back(&entry);
        }
        if (!paintsAsRoot(*child) && !entry.everywhere)
            return false;
    }
    for (; next < state.entries.size(); ++next)
        if (!state.entries[next].gone)
            leave(state.entries[next]);
    if (changed.empty())
        return true;

    QImage& image = *_bitmapDataLayers[layerIndex];
    QRegion region;
    for (const LayerState::Entry* entry : changed) {
        if (entry->everywhere || entry->blend == BlendMode::ALPHA)
            return false;
        const QRect area = platform::Renderer::pixelsOf(renderMatrix.mapRect(entry->bounds()))
                               .adjusted(-REPAINT_MARGIN, -REPAINT_MARGIN, REPAINT_MARGIN, REPAINT_MARGIN);
        region += area.intersected(image.rect());
    }
    qint64 covered = 0;
    for (const QRect& rect : region)
        covered += qint64(rect.width()) * rect.height();
    if (covered > PARTIAL_AREA_LIMIT * image.width() * image.height())
        return false;
    for (const QRect& rect : region)
        _repaintArea(layerIndex, rect);
    _rastorLayers[layerIndex]->imageChanged();
    return true;
}

void Canvas::_repaintArea(int layerIndex, const QRect& area) {
    const LayerState& state = *_layerStates[layerIndex];
    const platform::Sprite& vectorLayer = *_vectorLayers[layerIndex];
    QImage& image = *_bitmapDataLayers[layerIndex];
    std::vector<std::shared_ptr<platform::DisplayObject>> objects;
    if (vectorLayer.visible()) {
        const QRectF canvasArea = renderMatrix.inverted().mapRect(QRectF(area));
        for (const std::uint32_t id : state.index.query(canvasArea)) {
            const LayerState::Entry& entry = state.entries[id];
            if (entry.gone || !entry.visible)
                continue;
            if (auto object = entry.object.lock()) {
                // Warms the object's bounds cache here, so the bands below only read it.
                object->getBounds(object.get());
                objects.push_back(std::move(object));
            }
        }
    }
    platform::BandPainter::paint(image, area, 0, [&](QImage& pixels, const QRect& band) {
        const QTransform toBand = renderMatrix * QTransform::fromTranslate(-band.left(), -band.top());
        const QRect bandArea = band.translated(-band.topLeft());
        QPainter painter(&pixels);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(bandArea, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (!vectorLayer.visible())
            return;
        // The layer's own paint first (the paper), as the full render paints it.
        painter.save();
        painter.setClipRect(bandArea);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setTransform(toBand);
        vectorLayer._paintContent(painter);
        painter.restore();

        platform::RenderOptions options = layerOptions(toBand);
        options.clip = QRectF(bandArea);
        for (const auto& object : objects) {
            options.colorTransform = object->colorTransform();
            options.blendMode = object->blendMode();
            platform::Renderer::render(*object, painter, options);
        }
    });
}

void Canvas::_paintRasterInto(QImage& image) const {
    QPainter painter(&image);
    for (int i = 0; i < LAYER_COUNT; ++i)
        if (_rastorLayers[i]->visible())
            painter.drawImage(0, 0, *_bitmapDataLayers[i]);
}

bool Canvas::transitionRunning() const {
    return _transitionTween && _transitionTween->running();
}

void Canvas::transitionMatrix(const QTransform& matrix, double transitionTime) {
    using Property = platform::TweenProperty<TransitionSubject>;
    const auto component = [](const char* name, double (QTransform::*get)() const, int slot) {
        return Property(
            QString::fromLatin1(name),
            [get](const TransitionSubject& subject) { return (subject.canvas->renderMatrix.*get)(); },
            [slot](TransitionSubject& subject, double value) {
                QTransform& m = subject.canvas->renderMatrix;
                double v[6] = {m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()};
                v[slot] = value;
                m.setMatrix(v[0], v[1], 0, v[2], v[3], 0, v[4], v[5], 1);
            });
    };
    std::vector<platform::TweenValue<TransitionSubject>> values = {
        {component("a", &QTransform::m11, 0), matrix.m11()},
        {component("b", &QTransform::m12, 1), matrix.m12()},
        {component("c", &QTransform::m21, 2), matrix.m21()},
        {component("d", &QTransform::m22, 3), matrix.m22()},
        {component("tx", &QTransform::dx, 4), matrix.dx()},
        {component("ty", &QTransform::dy, 5), matrix.dy()},
    };
    // A transition that is already running gives its components up to this one, which goes on
    // from where the view is now; only one ever drives the matrix, and only the newest may end
    // vector mode.
    auto tween = platform::Tween::to(_transitionSubject, transitionTime, std::move(values),
                                     platform::Easing::QuintOut);
    const std::weak_ptr<platform::Tween> weak = tween;
    tween->onStart = [this] { setIsVector(true); };
    tween->onUpdate = [this] { renderingVector(); };
    tween->onComplete = [this, weak] {
        if (_transitionTween != weak.lock())
            return;
        _transitionTween.reset();
        setIsVector(false);
    };
    _transitionTween = std::move(tween);
}

void Canvas::update() {
    Interface::update();
    if (_lastWidth == 0)
        _lastWidth = static_cast<int>(interfaceWidth);
    if (_lastHeight == 0)
        _lastHeight = static_cast<int>(interfaceHeight);
    const int width = static_cast<int>(interfaceWidth);
    const int height = static_cast<int>(interfaceHeight);
    if (width != _lastWidth || height != _lastHeight) {
        renderMatrix *= QTransform::fromTranslate((width - _lastWidth) / 2.0, (height - _lastHeight) / 2.0);
        _lastWidth = width;
        _lastHeight = height;
    }
    updateBackground();
    rendering();
    _statusTextField->setPosition(width - _statusTextField->width(), height - _statusTextField->textHeight());
}

void Canvas::dispose() {
    if (_transitionTween) {
        _transitionTween->kill();
        _transitionTween.reset();
    }
    _mobilePreviewTween.reset();
    _activeTool->forceBreak();
    Interface::dispose();
    for (int i = 0; i < LAYER_COUNT; ++i) {
        _dropBackgroundPainter(i);
        _bitmapDataLayers[i] = transparentImage(1, 1);
        _rastorLayers[i]->setImage(_bitmapDataLayers[i]);
        _layerStates[i]->valid = false;
    }
    _mobilePreviewSprite.reset();
    _mobilePreviewBitmap.reset();
    _mobilePreviewBitmapData.reset();
}

void Canvas::_setViewSize(int width, int height) {
    interfaceWidth = Interface::toLogicalSize(width);
    interfaceHeight = Interface::toLogicalSize(height);
}

std::shared_ptr<QImage> Canvas::takeScreenShotBitmapData(bool onBackground, bool noScale) {
    // The shot needs every picture now, and the view it leaves must not wait for the worker.
    const QScopedValueRollback inPlace(_renderInPlace, true);
    auto shot = transparentImage(static_cast<int>(interfaceWidth) + 1, static_cast<int>(interfaceHeight) + 1);
    const bool savedBackground = _background;
    const QTransform savedMatrix = renderMatrix;
    _background = onBackground;
    if (noScale)
        renderMatrix = QTransform();
    updateBackground();
    renderingBitmap();
    _paintRasterInto(*shot);
    renderMatrix = savedMatrix;
    _background = savedBackground;
    updateBackground();
    rendering();
    return shot;
}

std::shared_ptr<QImage> Canvas::takeScreenShotBitmapDataOrderSize(bool onBackground, int width, int height) {
    const QScopedValueRollback inPlace(_renderInPlace, true);
    const quint32 savedWidth = interfaceWidth;
    const quint32 savedHeight = interfaceHeight;
    _setViewSize(width, height);
    auto shot = transparentImage(width, height);
    const bool savedBackground = _background;
    const QTransform savedMatrix = renderMatrix;
    _background = onBackground;
    const double scale = std::max((width - 1.0) / canvasWidth, (height - 1.0) / canvasHeight);
    renderMatrix = QTransform::fromScale(scale, scale) *
                   QTransform::fromTranslate(width / 2.0 - scale * canvasWidth / 2.0,
                                             height / 2.0 - scale * canvasHeight / 2.0);
    updateBackground();
    renderingBitmap();
    _paintRasterInto(*shot);
    renderMatrix = savedMatrix;
    _background = savedBackground;
    interfaceWidth = savedWidth;
    interfaceHeight = savedHeight;
    updateBackground();
    rendering();
    return shot;
}

void Canvas::_onCanvasMouseDown(platform::PointerEvent&) {
    _activeTool->mouseDown();
    if (const auto onStage = stage())
        onStage->setFocus(std::static_pointer_cast<platform::InteractiveObject>(shared_from_this()));
}

void Canvas::_onMenuSelect() {
    Interface::_onMenuSelect();
    _activeTool->forceBreak();
}

} // namespace vorel
