// The panels' callbacks, run by the engine on the window's thread.
#pragma once

int PanelResponse(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PasswordCB(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int OptionsCb(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int PasswordOk(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int Transmit(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
