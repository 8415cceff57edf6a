// The docks as the main component restores and remembers them across starts.
#include "tests/app/MainTestSupport.h"

namespace
{
using apptest::MainTest;
using apptest::openNow;
using Side = SidePanel::Side;

// A failed read leaves the block empty instead of failing the test, so callers must check the size
// themselves.
juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

TEST_F (MainTest, DockMovesCollapsesAndWidthsPersistAndRestoringWritesNothing)
{
    auto& first = start();
    first.setBounds (0, 0, MainComponent::defaultWidth, MainComponent::defaultHeight);
    auto& docks = first.getDocks();

    // What the user does: send "Agent" left, widen the left dock by dragging its handle,
    // collapse the right dock.
    docks.dock (Side::right).setActiveIndex (docks.dock (Side::right).indexOf ("Agent"));
    docks.dock (Side::right).onMovePane ("Agent");
    // The handle's callbacks are called directly, start before drag. The 400 expected below is the
    // width at the start plus the 100 dragged, so 300 + 100.
    docks.resizer (Side::left).onDragStart();
    docks.resizer (Side::left).onDrag (100);
    docks.dock (Side::right).setCollapsed (true);

    EXPECT_EQ (docks.dock (Side::left).getActivePaneName(), "Agent");
    EXPECT_EQ (docks.getWidth (Side::left), 400);
    EXPECT_EQ (docks.dock (Side::right).getWidth(), SidePanel::collapsedWidth);
    EXPECT_EQ (first.getTabs().getX(), 400 + SidebarResizer::width);

    // Taken before the restart, so that a write made while restarting, restoring or setting the
    // bounds shows up in the comparisons below.
    const auto savedBefore = contentsOf (settingsFile());
    const auto modifiedBefore = settingsFile().getLastModificationTime();
    // Two empty blocks would compare equal, so without saved data the check for an unchanged file
    // would prove nothing.
    ASSERT_GT (savedBefore.getSize(), 0u);

    auto& second = restart();
    second.setBounds (0, 0, MainComponent::defaultWidth, MainComponent::defaultHeight);
    auto& restored = second.getDocks();
    EXPECT_TRUE (restored.dock (Side::left).isVisible());
    EXPECT_EQ (restored.dock (Side::left).getActivePaneName(), "Agent");
    EXPECT_EQ (restored.dock (Side::left).getWidth(), 400);
    EXPECT_TRUE (restored.isCollapsed (Side::right));
    EXPECT_EQ (restored.dock (Side::right).getWidth(), SidePanel::collapsedWidth);
    EXPECT_EQ (restored.dock (Side::right).getPanes().size(), 2u);

    EXPECT_EQ (contentsOf (settingsFile()), savedBefore);
    // The time also catches a rewrite with identical bytes, which comparing the contents lets
    // through.
    EXPECT_EQ (settingsFile().getLastModificationTime(), modifiedBefore);

    // Expanding again shows the pane that was current when the dock collapsed.
    const auto currentWhenCollapsed = restored.dock (Side::right).getActivePaneName();
    restored.dock (Side::right).setCollapsed (false);
    EXPECT_EQ (restored.dock (Side::right).getActivePaneName(), currentWhenCollapsed);
    // Only the left dock was dragged, so the right one goes back to its default width and not to
    // the collapsed one.
    EXPECT_EQ (restored.dock (Side::right).getWidth(), SideDocks::defaultRightWidth);
}

TEST_F (MainTest, SelectingAnEffectRevealsTheEffectPaneInACollapsedDock)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 1.0));
    auto& right = main.getDocks().dock (Side::right);
    right.setCollapsed (true);

    auto* tab = apptest::tabAt (main, 0);
    // No effect was placed in this document: the id only has to travel from the tab's callback to
    // the inspector.
    const int effectId = 3;
    tab->onEffectSelected (effectId);

    EXPECT_FALSE (right.isCollapsed());
    EXPECT_EQ (right.getActivePaneName(), "Effect");
    EXPECT_EQ (main.getInspector().getDocument(), &tab->document);
    EXPECT_EQ (main.getInspector().getEffectId(), effectId);
    // The fallback of -1 tells a missing entry from a stored 0, so this passes only if the
    // expanded state was written.
    EXPECT_EQ (main.getSettings().getLayoutInt ("dockCollapsed.right", -1), 0);
}
} // namespace
