#pragma once

// Puts the conversation tools' own views in the task thread's hand-off,
// quote and search places (instead of their least forms).
void installThreadSheetBuilders();
