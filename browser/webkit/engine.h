// The one WebKit context of the program: where the engine keeps its data
// (cookies, cache), which proxy it uses, and how files it cannot show are
// saved.
#pragma once

#include <webkit2/webkit2.h>

namespace kloverta::webkit_detail {

// Created on first use and kept for the life of the process; nullptr when
// the engine cannot be started.
WebKitWebContext* SharedWebContext();

// Starts the engine's network process (by opening the cookie store) and a
// web process, the latter with a page of its own that is never shown and
// loads only an empty document. Nothing goes to the network; later calls do
// nothing.
void StartEngineProcesses();

// A new view of the shared context, not yet placed anywhere: in the web
// process started ahead when there is one. nullptr when the engine cannot be
// started.
GtkWidget* NewWebView();

// Applies the program's settings to a view and handles what it asks of its
// host: files to save, and new windows of its own; refuses the program's own
// pages to it (own_pages.h) and recovers it when its page process dies
// (process_loss.h).
void ConfigureView(WebKitWebView* view);

// Offers a download for saving and shows its progress and its end.
void OfferDownload(WebKitDownload* download);

// The program's own view: save dialogs and download windows stand over its
// window, and when it goes, downloads under way are cancelled and their
// files removed. The first view given is the one, until it goes.
void HostDownloadsIn(WebKitWebView* view);

}  // namespace kloverta::webkit_detail
