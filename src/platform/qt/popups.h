// The engine's standard popups as Qt dialogs. GUI thread only; each returns when answered.
#pragma once

#include "platform/engine/engine.h"

class QWidget;

int ShowMessagePopup(QWidget* parent, const char* title, const char* text);
int ShowConfirmPopup(QWidget* parent, const char* title, const char* text);  // non-zero for yes

struct FileSelectRequest {
    const char* defaultDirectory;
    const char* defaultFileSpec;  // a file name, or a pattern of the type list to start with
    const char* fileTypeList;
    const char* title;
    int buttonLabel;
    int restrictDirectory;
    int restrictExtension;
    int allowCancel;
    int allowMakeDirectory;
    const char* fileTypesName = nullptr;  // names the filter of the whole type list
    const char* answer = nullptr;         // a path that answers the popup without showing it
};

// VAL_EXISTING_FILE_SELECTED with the path in pathName when an existing file was chosen whose path
// fits in MAX_PATHNAME_LEN bytes; else VAL_NO_FILE_SELECTED and an empty pathName.
int ShowFileSelectPopup(QWidget* parent, const FileSelectRequest& request, char pathName[MAX_PATHNAME_LEN + 1]);
