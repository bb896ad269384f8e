// SPDX-License-Identifier: MIT
#include "ui/CustomCursor.h"

#include "platform/display/Mouse.h"

#include <gtest/gtest.h>

using vorel::CustomCursor;
using vorel::platform::Mouse;

// Registers two cursor pictures and checks that each is stored under its own identifier with its
// image and hot spot intact. It then selects one by that identifier and returns to the automatic
// cursor. Registration has to come first, as it supplies the identifier.
TEST(CustomCursor, RegistersPicturesUnderTheirOwnIdentifiers) {
    QImage pencil(16, 16, QImage::Format_ARGB32_Premultiplied);
    pencil.fill(Qt::black);
    QImage brush(24, 24, QImage::Format_ARGB32_Premultiplied);
    brush.fill(Qt::red);

    const QString pencilId = CustomCursor::registCostomCursor(pencil, {7, 7});
    const QString brushId = CustomCursor::registCostomCursor(brush, {0, 23});
    EXPECT_NE(pencilId, brushId);
    bool decimal = false;
    // Only the success flag matters here: the identifier must read as a plain decimal number,
    // whatever its value.
    pencilId.toUInt(&decimal);
    EXPECT_TRUE(decimal);

    const auto* registered = Mouse::customCursor(pencilId);
    ASSERT_NE(registered, nullptr);
    ASSERT_EQ(registered->images.size(), 1u);
    EXPECT_EQ(registered->images.front(), pencil);
    EXPECT_EQ(registered->hotSpot, QPoint(7, 7));
    ASSERT_NE(Mouse::customCursor(brushId), nullptr);
    EXPECT_EQ(Mouse::customCursor(brushId)->images.front(), brush);
    EXPECT_EQ(Mouse::customCursor(brushId)->hotSpot, QPoint(0, 23));

    CustomCursor::changeCursor(brushId);
    EXPECT_EQ(Mouse::cursor(), brushId);
    CustomCursor::cursorToAuto();
    EXPECT_EQ(Mouse::cursor(), Mouse::AUTO);
}
