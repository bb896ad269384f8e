// SPDX-License-Identifier: MIT
#include "tests/draw/tools/ToolFixture.h"

#include "platform/store/Store.h"

#include <QTemporaryDir>

namespace vorel::test {

namespace {

// The pencil and the brush keep their sizes in settings stores; those live in a folder of
// their own for the run.
class StoreFolder : public ::testing::Environment {
public:
    void SetUp() override { platform::Store::setStoreDirectory(_folder.path()); }

private:
    QTemporaryDir _folder;
};

const ::testing::Environment* const storeFolder = ::testing::AddGlobalTestEnvironment(new StoreFolder);

} // namespace

QImage renderObject(const platform::DisplayObject& object, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    platform::Renderer::render(object, image);
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool isBlank(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

} // namespace vorel::test
