/*
 * Checks the fixed command table and the repair of stored button overrides, with no controller
 * involved. The table tests need each command's number to match its row and an undefined command
 * to throw. The repair tests pass a list of overrides through Bindings::Repair or
 * Bindings::MoveAside, which change it in place, and compare what is left. A command without an
 * entry sits on its default button, so an override can push out a command that the list does not
 * mention.
 */
#include "input/records/Bindings.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qm {
namespace {

using B = ControllerButton;
using C = InputCommand;

TEST(BindingsTable, RowsFollowCommandOrderAndLabels) {
    ASSERT_EQ(Bindings::Commands().size(), 12u);
    for (size_t i = 0; i < Bindings::Defaults.size(); ++i) {
        // Row i must hold the command whose value is i, so a command added to the enum needs its
        // row at the same place here and in CommandList.
        EXPECT_EQ(static_cast<size_t>(Bindings::Defaults[i].command), i);
        EXPECT_EQ(Bindings::CommandList[i], Bindings::Defaults[i].command);
    }
    EXPECT_EQ(Bindings::HandOf(C::Peek), Hand::Left);
    EXPECT_EQ(Bindings::DefaultOf(C::NextLayer), B::Shoulder);
    EXPECT_EQ(Bindings::NameOf(C::Grab), "Grab (right) / peek");

    struct Case {
        Hand hand;
        B button;
        const char* label;
    };
    // The label depends on the hand as well as the button: FaceBottom is "A" on the right and
    // "D-pad down" on the left. The undefined button 42 gets the stick click's label and does not
    // throw, unlike an undefined command.
    const Case cases[] = {
        {Hand::Right, B::FaceBottom, "A"},
        {Hand::Right, B::FaceTop, "Y"},
        {Hand::Right, B::FaceOutside, "B"},
        {Hand::Right, B::FaceInside, "X"},
        {Hand::Left, B::FaceBottom, "D-pad down"},
        {Hand::Left, B::FaceInside, "D-pad right"},
        {Hand::Right, B::Grip, "R grip"},
        {Hand::Left, B::Shoulder, "L bumper"},
        {Hand::Left, B::StickClick, "L stick click"},
        {Hand::Right, static_cast<B>(42), "R stick click"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bindings::LabelOf(c.hand, c.button), c.label);
    EXPECT_EQ(Hands::Other(Hand::Left), Hand::Right);
    EXPECT_EQ(Hands::Other(Hand::Right), Hand::Left);
}

TEST(BindingsTable, UnknownCommandNamesTheParameter) {
    // The twelve commands run from 0 to 11, so -1 and 12 are the values just outside either end.
    for (int v : {-1, 12, 1000}) {
        try {
            Bindings::NameOf(static_cast<C>(v));
            FAIL() << v;
        } catch (const std::out_of_range& e) {
            EXPECT_NE(std::string(e.what()).find("command"), std::string::npos);
        }
        EXPECT_THROW(Bindings::HandOf(static_cast<C>(v)), std::out_of_range);
        EXPECT_THROW(Bindings::DefaultOf(static_cast<C>(v)), std::out_of_range);
    }
}

// Lists are compared entry by entry, so the order in repaired counts: kept overrides come first,
// commands moved aside after them.
struct RepairCase {
    const char* what;
    std::vector<ButtonBinding> stored;
    std::vector<ButtonBinding> repaired;
};

TEST(BindingsRepair, Cases) {
    const RepairCase cases[] = {
        {"empty stays empty", {}, {}},
        {"a valid move onto a free button is kept",
         {{C::PlaceOrLock, B::FaceInside}},
         {{C::PlaceOrLock, B::FaceInside}}},
        {"repeated command keeps the first",
         {{C::Undo, B::FaceInside}, {C::Undo, B::Grip}},
         {{C::Undo, B::FaceInside}, {C::NextImage, B::StickClick}}},
        {"undefined button and command are dropped",
         {{C::PlaceOrLock, static_cast<B>(9)}, {static_cast<C>(12), B::FaceTop}, {C::Grab, B::StickClick}},
         {{C::Grab, B::StickClick}}},
        {"negative values are dropped",
         {{static_cast<C>(-1), B::FaceTop}, {C::Grab, static_cast<B>(-2)}},
         {}},
        // The first free right-hand button in numeric order is FaceBottom, left by PlaceOrLock.
        {"PlaceOrLock on HideLayer's button moves HideLayer aside",
         {{C::PlaceOrLock, B::FaceOutside}},
         {{C::PlaceOrLock, B::FaceOutside}, {C::HideLayer, B::FaceBottom}}},
        {"a swap written out in full is consistent",
         {{C::NextImage, B::FaceTop}, {C::OpacityUp, B::FaceInside}},
         {{C::NextImage, B::FaceTop}, {C::OpacityUp, B::FaceInside}}},
        {"two overrides on one button cannot be repaired",
         {{C::PlaceOrLock, B::FaceInside}, {C::BringToHand, B::FaceInside}},
         {}},
        {"override naming its own default is harmless", {{C::Grab, B::Grip}}, {{C::Grab, B::Grip}}},
        // Every left button is taken by default; Undo's move frees StickClick for Peek.
        {"a full hand: the displaced command takes the button just left",
         {{C::Undo, B::Grip}},
         {{C::Undo, B::Grip}, {C::Peek, B::StickClick}}},
    };
    for (const auto& c : cases) {
        // Repair works in place, so it gets a copy and the case keeps its input.
        auto list = c.stored;
        Bindings::Repair(list);
        EXPECT_EQ(list, c.repaired) << c.what;
    }
}

TEST(BindingsRepair, MoveAsideTakesFreeButtonsInOrder) {
    // BringToHand loses FaceTop; FaceBottom is taken by HideLayer, so it gets FaceOutside.
    std::vector<ButtonBinding> list{{C::PlaceOrLock, B::FaceTop}, {C::HideLayer, B::FaceBottom}};
    Bindings::MoveAside(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2], (ButtonBinding{C::BringToHand, B::FaceOutside}));
    // MoveAside left no clash behind, so Repair must neither drop nor add an entry.
    Bindings::Repair(list);
    EXPECT_EQ(list.size(), 3u);
}

} // namespace
} // namespace qm
