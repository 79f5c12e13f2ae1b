// The "navigate" and "fraktals" tool windows and their per-frame actions.
#pragma once

void createNavigateWindow();
void createFraktalsWindow();
void navigateActions();
void fraktalsActions();
