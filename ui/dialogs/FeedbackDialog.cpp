#include "ui/dialogs/FeedbackDialog.h"

FeedbackDialog::FeedbackDialog (AuthClient& authClient)
    : client (authClient)
{
}

void FeedbackDialog::show (AuthClient&) {}
