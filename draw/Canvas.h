// SPDX-License-Identifier: MIT
#pragma once

#include "draw/StrokeIndex.h"
#include "draw/tools/CanvasTools.h"
#include "platform/display/Bitmap.h"
#include "platform/display/ColorTransform.h"
#include "platform/display/PointerEvent.h"
#include "platform/display/Shape.h"
#include "platform/display/Sprite.h"
#include "platform/tween/Tween.h"
#include "ui/Interface.h"

#include <QImage>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vorel::platform {
class BackgroundPainter;
struct RenderOptions;
} // namespace vorel::platform

namespace vorel::platform {
class TextField;
}

namespace vorel {

class Tween;

// A stroke record that names a tool or blend this system does not know. The drawn object stays in
// its layer (empty, or painted with the normal blend); the caller logs the error.
class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The drawing surface: two stroke layers, each a vector tree with a cached view-sized image, the
// paper under layer 0, the live layer (tools' live strokes and ghosts of own records until their
// echo), the five tools, and the current colour, blend and target layer.
//
// Records come in through input() and are painted into their layer's image at once (one too large
// to paint within a frame on a worker, the later ones of its layer after it); own tool bodies
// go out through output() to the _output hook. The images are brought up to date by rendering():
// after a view change completely, after objects of a layer were hidden, shown or removed only where
// those objects were (a spatial index finds the strokes that touch that area). Create with
// std::make_shared; place with setGrid, then update().
class Canvas : public Interface {
public:
    static constexpr int LAYER_COUNT = 2;
    // The blend names; a record's blend index is a position in this list.
    static const QStringList BLEND_LIST;
    // Vector display mode shows a moving snapshot instead of the vector tree (set at start-up).
    static bool mobileRendering;

    Canvas();
    ~Canvas() override;

    int canvasWidth = 700;
    int canvasHeight = 450;
    // ARGB; alpha in the top byte.
    quint32 color = 0xFF000000;
    // The stroke layer own strokes go to.
    unsigned int layer = 0;
    // A record whose paint is estimated to touch more view pixels than this (about what one frame
    // can paint) is painted on a worker thread, and the later records of its layer wait for it
    // there, so that input never stalls behind a record no person draws.
    double heavyPaintPixels = 8'000'000;
    // Canvas (paper) coordinates to view coordinates.
    QTransform renderMatrix;

    std::function<void()> onRendering;
    std::function<void()> onRenderingVector;

    // --- tools, in index order (CanvasTools). The typed ones are null until the tools exist.
    const std::vector<std::unique_ptr<Tool>>& tools() const { return _tools; }
    Tool& activeTool() const { return *_activeTool; }
    Pencil* pencil() const { return _toolSet.pencil; }
    Fill* fill() const { return _toolSet.fill; }
    Eraser* eraser() const { return _toolSet.eraser; }
    Syringe* syringe() const { return _toolSet.syringe; }
    Brush* brush() const { return _toolSet.brush; }
    int activeToolIndex() const { return _activeToolIndex; }
    // 0..4; does not break a stroke in progress.
    void setActiveToolIndex(int index);

    const QString& blend() const { return _blend; }
    // An unknown name selects "normal".
    void setBlend(const QString& name);
    unsigned int blendIndex() const { return _blendIndex; }
    // Whether the paper is painted; takes effect at the next updateBackground().
    bool background() const { return _background; }
    void setBackground(bool value) { _background = value; }

    const std::array<std::shared_ptr<platform::Sprite>, LAYER_COUNT>& vectorLayers() const {
        return _vectorLayers;
    }
    // The cached picture of a layer at renderMatrix, view-sized.
    const std::shared_ptr<QImage>& layerImage(int index) const { return _bitmapDataLayers.at(index); }
    // Whether records of a layer are still being painted on a worker; its image shows them once
    // the event loop has taken the finished picture.
    bool isPainting(int index) const { return _backgroundPainters.at(index) != nullptr; }

    // --- records
    // A new container in the live layer with the current blend, for a tool's live stroke.
    std::shared_ptr<platform::Sprite> getTemporarySprite();
    // A tool finished a body: shows it as a ghost and passes the prefixed record to _output.
    void output(const QString& body);
    // Draws a stroke record (own echoes replace their ghost) and returns the drawn object; an
    // object for a layer other than 0 or 1 is returned unattached. Throws RecordError for an unknown
    // tool or blend after attaching the object (see RecordError). A drawn object is a leaf: nothing
    // is ever added to it, and a room keeps a hundred thousand of them.
    std::shared_ptr<platform::Shape>
    input(const QString& record,
          const std::optional<platform::ColorTransform>& colorTransform = std::nullopt);
    // Breaks the tool, removes every drawn object and everything of the live layer; the paper stays.
    virtual void clear();
    virtual void forceBreakTool();

    // --- pointer and picture queries
    // The pointer in canvas coordinates, clamped to the paper.
    QPointF getMousePoint() const;
    // The eraser's hook, called with canvas points; does nothing here.
    virtual void eraseFromPoint(unsigned int layer, QPointF point);
    // Unpremultiplied ARGB of the layer image's pixel at the view point (truncated); 0 outside.
    quint32 getColorFromPoint(unsigned int layer, QPointF point) const;
    void updateBackground();

    // --- display
    bool isVector() const { return _isVector; }
    void setIsVector(bool value);
    // Renders in the current mode, then updates the zoom label.
    virtual void rendering();
    // Vector mode: moves the vector tree, the live layer and the preview to renderMatrix.
    virtual void renderingVector();
    // Brings both layer images up to date at renderMatrix (partially when only objects changed).
    void renderingBitmap();
    // Animates renderMatrix to matrix (quintic ease-out); one transition at a time takes new targets.
    void transitionMatrix(const QTransform& matrix, double transitionTime = 0.022);
    bool transitionRunning() const;
    void update() override;
    void dispose() override;
    // The current view (noScale: the paper at 100 % from its corner), one pixel wider and higher,
    // without live layer and labels.
    std::shared_ptr<QImage> takeScreenShotBitmapData(bool onBackground, bool noScale = false);
    // The whole paper fitted to cover width by height, centred.
    std::shared_ptr<QImage> takeScreenShotBitmapDataOrderSize(bool onBackground, int width, int height);
    // The zoom label's text and colour as last shown ("100 %").
    QString statusText() const;
    unsigned int statusColor() const;

protected:
    // Pointer-down on the element: the active tool's mouseDown, then the keyboard focus.
    virtual void _onCanvasMouseDown(platform::PointerEvent& event);
    // A finished own record, to be sent; does nothing here.
    virtual void _output(const QString& record);
    void _onMenuSelect() override;

    bool _background = true;
    QString _blend = QStringLiteral("normal");
    unsigned int _blendIndex = 0;
    std::vector<std::unique_ptr<Tool>> _tools;
    Tool* _activeTool = nullptr;
    int _activeToolIndex = 0;

    std::shared_ptr<platform::Sprite> _vectorSprite;
    std::array<std::shared_ptr<platform::Sprite>, LAYER_COUNT> _vectorLayers;
    std::array<std::shared_ptr<QImage>, LAYER_COUNT> _bitmapDataLayers;
    std::shared_ptr<platform::Sprite> _rastorSprite;
    std::array<std::shared_ptr<platform::Bitmap>, LAYER_COUNT> _rastorLayers;
    std::shared_ptr<platform::Sprite> _temporarySprite;
    // Ghosts of own records not yet echoed, oldest first per record text.
    std::map<QString, std::deque<std::shared_ptr<platform::Sprite>>> _ghostSprite;

    bool _isVector = false;
    std::shared_ptr<platform::Sprite> _mobilePreviewSprite;
    std::shared_ptr<platform::Bitmap> _mobilePreviewBitmap;
    std::shared_ptr<QImage> _mobilePreviewBitmapData;
    QTransform _mobilePreviewDefaultMatrix;
    std::unique_ptr<Tween> _mobilePreviewTween;
    std::shared_ptr<platform::Tween> _transitionTween;
    std::shared_ptr<platform::TextField> _statusTextField;
    int _lastWidth = 0;
    int _lastHeight = 0;

private:
    struct TransitionSubject;
    struct LayerState;

    void _paintObject(int layerIndex, const std::shared_ptr<platform::Shape>& object,
                      platform::BlendMode blend);
    void _queuePaint(int layerIndex, const std::shared_ptr<platform::DisplayObject>& object,
                     const platform::RenderOptions& options, const std::shared_ptr<QImage>& base = nullptr);
    bool _holdsHeavyObject(int layerIndex);
    void _takeBackgroundPicture(int layerIndex, const std::shared_ptr<platform::BackgroundPainter>& painter);
    void _dropBackgroundPainter(int layerIndex);
    void _renderLayerFully(int layerIndex);
    bool _renderLayerPartially(int layerIndex);
    void _repaintArea(int layerIndex, const QRect& area);
    void _recordRendered(int layerIndex);
    void _paintRasterInto(QImage& image) const;
    void _takeSnapshot();
    void _endPreview();
    void _setViewSize(int width, int height);
    QImage& _ensureLayerImage(int layerIndex);

    CanvasTools _toolSet;
    std::shared_ptr<TransitionSubject> _transitionSubject;
    std::array<std::unique_ptr<LayerState>, LAYER_COUNT> _layerStates;
    // Records of each layer being painted on a worker, with the ones that came after them.
    std::array<std::shared_ptr<platform::BackgroundPainter>, LAYER_COUNT> _backgroundPainters;
    // Objects whose paint was too large for a frame; their layers are rendered on the worker,
    // except while a screenshot needs every picture at once.
    std::array<std::vector<std::weak_ptr<platform::DisplayObject>>, LAYER_COUNT> _heavyObjects;
    bool _renderInPlace = false;
    // What the paper was last drawn as; bumped version whenever that changes.
    struct PaperState {
        bool background = false;
        int width = 0;
        int height = 0;
        bool operator==(const PaperState&) const = default;
    };
    std::optional<PaperState> _paperDrawn;
    std::uint64_t _paperVersion = 0;
    platform::Listener _mouseDownListener;
    platform::Listener _rollOverListener;
    platform::Listener _rollOutListener;
};

} // namespace vorel
