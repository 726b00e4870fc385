"""The known text that the screen corpus puts on screen: running text and interface labels per language,
and the fonts each language is shown in."""

RUNNING = {
    "en": [
        "The meeting starts at three in the afternoon.",
        "Check that every file is saved before you submit.",
        "This tool translates the text on your screen.",
        "If the connection drops, the program tries again.",
        "We suggest backing up important data every week.",
        "New settings take effect after a restart.",
        "Tomorrow will be cloudy, with a high of 18 degrees.",
        "She sent the report to everyone on the project.",
        "Click the button in the top right for more options.",
        "The file is too large to send by email.",
        "Press the up arrow to recall the previous command.",
        "Results are written to the terminal as they arrive.",
    ],
    "zh-Hans": [
        "今天下午三点在会议室讨论新版本的发布计划。",
        "请在提交之前检查所有文件是否已经保存。",
        "这个功能可以把屏幕上的文字翻译成中文。",
        "如果网络连接中断，程序会自动重新尝试。",
        "我们建议每周备份一次重要的数据。",
        "新的设置将在重新启动应用后生效。",
        "北京明天多云转晴，最高气温十八度。",
        "他把报告发给了所有参加项目的同事。",
        "点击右上角的按钮可以打开更多选项。",
        "文件太大，无法通过电子邮件发送。",
        "按向上的箭头可以找回上一条命令。",
        "结果会在到达时写到终端里。",
    ],
    "zh-Hant": [
        "今天下午三點在會議室討論新版本的發佈計畫。",
        "請在提交之前檢查所有檔案是否已經儲存。",
        "這個功能可以把螢幕上的文字翻譯成中文。",
        "如果網路連線中斷，程式會自動重新嘗試。",
        "我們建議每週備份一次重要的資料。",
        "新的設定將在重新啟動應用程式後生效。",
        "臺北明天多雲轉晴，最高氣溫二十三度。",
        "他把報告寄給了所有參與專案的同事。",
        "點擊右上角的按鈕可以開啟更多選項。",
        "檔案太大，無法透過電子郵件傳送。",
        "按向上的箭頭可以找回上一條指令。",
        "結果會在到達時寫到終端機裡。",
    ],
    "ja": [
        "明日の会議は午後二時から始まります。",
        "設定を変更した後、アプリを再起動してください。",
        "このボタンを押すと画面の文字を翻訳できます。",
        "ネットワークに接続できませんでした。",
        "重要なファイルは毎週バックアップしましょう。",
        "東京は明日も晴れる予定です。",
        "新しいバージョンが利用可能になりました。",
        "保存されていない変更があります。",
        "彼女は駅の近くの小さな喫茶店で働いている。",
        "詳しい説明はヘルプページをご覧ください。",
        "上矢印キーで前のコマンドを呼び出せます。",
        "結果は届いた順に端末へ書き出されます。",
    ],
    "ko": [
        "내일 회의는 오후 두 시에 시작합니다.",
        "설정을 변경한 후 앱을 다시 시작하세요.",
        "이 버튼을 누르면 화면의 글자를 번역할 수 있습니다.",
        "네트워크에 연결할 수 없습니다.",
        "중요한 파일은 매주 백업하는 것이 좋습니다.",
        "서울은 내일도 맑을 예정입니다.",
        "새 버전을 사용할 수 있습니다.",
        "저장하지 않은 변경 사항이 있습니다.",
        "그녀는 역 근처의 작은 카페에서 일한다.",
        "자세한 설명은 도움말 페이지를 참고하세요.",
        "위쪽 화살표로 이전 명령을 불러올 수 있습니다.",
        "결과는 도착하는 대로 터미널에 기록됩니다.",
    ],
}

LABELS = {
    "en": ["File", "Edit", "View", "Settings", "Help", "Save changes", "Open folder", "Recent items",
           "Automatic updates", "Sign out"],
    "zh-Hans": ["文件", "编辑", "查看", "设置", "帮助", "保存更改", "打开文件夹", "最近使用", "自动更新", "退出登录"],
    "zh-Hant": ["檔案", "編輯", "檢視", "設定", "說明", "儲存變更", "開啟資料夾", "最近使用", "自動更新", "登出帳號"],
    "ja": ["ファイル", "編集", "表示", "設定", "ヘルプ", "変更を保存", "フォルダを開く", "最近使った項目", "自動更新",
           "ログアウト"],
    "ko": ["파일", "편집", "보기", "설정", "도움말", "변경 사항 저장", "폴더 열기", "최근 항목", "자동 업데이트", "로그아웃"],
}

# Short window titles, one per language, so that the title bar holds known text too.
TITLES = {
    "en": "Release notes",
    "zh-Hans": "发布说明",
    "zh-Hant": "發佈說明",
    "ja": "リリースノート",
    "ko": "릴리스 노트",
}

SANS = {
    "en": "DejaVu Sans",
    "zh-Hans": "Noto Sans CJK SC",
    "zh-Hant": "Noto Sans CJK TC",
    "ja": "Noto Sans CJK JP",
    "ko": "Noto Sans CJK KR",
}

MONO = {
    "en": "DejaVu Sans Mono",
    "zh-Hans": "Noto Sans Mono CJK SC",
    "zh-Hant": "Noto Sans Mono CJK TC",
    "ja": "Noto Sans Mono CJK JP",
    "ko": "Noto Sans Mono CJK KR",
}

LANGUAGES = ["en", "zh-Hans", "zh-Hant", "ja", "ko"]


def is_wide(character):
    """True for characters drawn about one em wide (Han, kana, Hangul, full-width punctuation)."""
    code = ord(character)
    return (0x1100 <= code <= 0x11FF or 0x2E80 <= code <= 0x9FFF or 0xAC00 <= code <= 0xD7AF
            or 0xF900 <= code <= 0xFAFF or 0xFF00 <= code <= 0xFF60)


def estimated_width(text, pixels):
    """A generous estimate of the drawn width of `text` at `pixels` px, to keep lines from wrapping."""
    return sum(pixels * (1.0 if is_wide(c) else 0.62) for c in text)
