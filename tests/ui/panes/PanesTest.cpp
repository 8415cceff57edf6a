// What the main component relies on of the side panes: the chat pane's executor works with the
// owner's providers and current document, and the inspector lets go of a document when told.

#include "document/AudioDocument.h"
#include "document/SnippetLibrary.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/panes/ChatPanel.h"
#include "ui/panes/EffectInspector.h"

TEST (ChatPanel, ItsExecutorWorksWithTheOwnersProvidersAndDocument)
{
    looktest::TempSettingsFile file ("chat-pane");
    auto settings = file.open();
    AudioDocument first, second;
    ChatPanel chat (
        *settings, []
        { return Selection { 10, 20 }; },
        [&]
        { return std::vector<OpenDoc> { { 1, "a.wav", &first, true }, { 2, "b.wav", &second, false } }; });

    EXPECT_EQ (chat.executor.selectionProvider().start, 10);
    ASSERT_TRUE (chat.executor.openDocumentsProvider);
    EXPECT_EQ (chat.executor.openDocumentsProvider().size(), 2u);

    chat.setDocument (&second, "b.wav");
    EXPECT_EQ (chat.executor.activeDocument, &second);
    EXPECT_EQ (chat.documentName, "b.wav");
    chat.setDocument (nullptr, {});
    EXPECT_EQ (chat.executor.activeDocument, nullptr);

    const auto folder = testsignals::makeTempFolder ("chat-pane-snippets");
    {
        SnippetLibrary library (folder);
        chat.setSnippetLibrary (library);
        EXPECT_EQ (chat.executor.snippetLibrary, &library);
    }
    folder.deleteRecursively();

    const auto before = chat.conversationId;
    chat.clearConversation();
    EXPECT_NE (chat.conversationId, before);
    EXPECT_EQ (chat.conversationId.length(), 36);
}

TEST (EffectInspector, FollowsItsDocumentAndLetsGoWhenCleared)
{
    EffectInspector inspector;
    auto doc = std::make_unique<AudioDocument>();
    doc->setAudio (juce::AudioBuffer<float> (1, 4800), 48000.0, 24);

    // An id the document does not hold is dropped at the document's next change.
    inspector.setTarget (doc.get(), 7);
    EXPECT_EQ (inspector.getEffectId(), 7);
    doc->sendSynchronousChangeMessage();
    EXPECT_EQ (inspector.getEffectId(), -1);
    EXPECT_EQ (inspector.getDocument(), doc.get());

    // Once cleared (or retargeted) the old document can go first.
    inspector.setTarget (doc.get(), 1);
    inspector.clear();
    EXPECT_EQ (inspector.getDocument(), nullptr);
    doc.reset();

    AudioDocument other;
    auto third = std::make_unique<AudioDocument>();
    inspector.setTarget (third.get(), 1);
    inspector.setTarget (&other, 2);
    third.reset();
    EXPECT_EQ (inspector.getDocument(), &other);
    inspector.clear();
}
