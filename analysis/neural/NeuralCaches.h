#pragma once

/** Releases every cached denoiser, classifier and model session, in that order (each of the
    first two holds models of the last). Called at shutdown, while the runtime is still loaded,
    by the application and by every test program that loads models.
*/
namespace NeuralCaches
{
void clearAll();
}
