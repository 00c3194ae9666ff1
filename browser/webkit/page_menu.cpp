#include "browser/webkit/page_menu.h"

#include <vector>

namespace kloverta::webkit_detail {

namespace {

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  GList* items = webkit_context_menu_get_items(menu);
  std::vector<WebKitContextMenuItem*> own(g_list_length(items));
  int position = 0;
  for (GList* item = items; item != nullptr; item = item->next) own[position++] = WEBKIT_CONTEXT_MENU_ITEM(item->data);
  for (position = 0; position < static_cast<int>(own.size()); ++position) {
    WebKitContextMenuItem* old = own[position];
    if (webkit_context_menu_item_get_submenu(old) != nullptr) continue;
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(old);
    const char* label = RussianMenuLabel(action);
    if (label == nullptr) continue;
    WebKitContextMenuItem* russian = webkit_context_menu_item_new_from_stock_action_with_label(action, label);
    // What cannot be done now (back without history, say) stays greyed.
    GAction* was = webkit_context_menu_item_get_gaction(old);
    GAction* now = webkit_context_menu_item_get_gaction(russian);
    if (was != nullptr && G_IS_SIMPLE_ACTION(now))
      g_simple_action_set_enabled(G_SIMPLE_ACTION(now), g_action_get_enabled(was));
    webkit_context_menu_insert(menu, russian, position);
    webkit_context_menu_remove(menu, old);
  }
  return FALSE;  // the engine shows it
}

}  // namespace

const char* RussianMenuLabel(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK: return "Открыть ссылку";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW: return "Открыть ссылку в новом окне";
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK: return "Сохранить файл по ссылке";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD: return "Копировать адрес ссылки";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW: return "Открыть изображение в новом окне";
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK: return "Сохранить изображение";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD: return "Копировать изображение";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD: return "Копировать адрес изображения";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW: return "Открыть фрейм в новом окне";
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return "Назад";
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return "Вперёд";
    case WEBKIT_CONTEXT_MENU_ACTION_STOP: return "Остановить";
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return "Обновить";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return "Копировать";
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return "Вырезать";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return "Вставить";
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE: return "Удалить";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return "Выделить всё";
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND: return "Вариантов нет";
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING: return "Пропустить слово";
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: return "Добавить в словарь";
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: return "Пропустить";
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD: return "Полужирный";
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC: return "Курсив";
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE: return "Подчёркнутый";
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE: return "Контурный";
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return "Исследовать элемент";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW: return "Открыть видео в новом окне";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW: return "Открыть аудио в новом окне";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD: return "Копировать адрес видео";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD: return "Копировать адрес аудио";
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS: return "Показывать управление";
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP: return "Повторять";
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN: return "Во весь экран";
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY: return "Воспроизвести";
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE: return "Пауза";
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE: return "Выключить звук";
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK: return "Сохранить видео";
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK: return "Сохранить аудио";
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI: return "Вставить эмодзи";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return "Вставить как простой текст";
    default: return nullptr;
  }
}

void SpeakRussianInPageMenus(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
}

}  // namespace kloverta::webkit_detail
