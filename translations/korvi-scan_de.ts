<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>QObject</name>
    <message>
        <source>%1 values</source>
        <translation>%1 Werte</translation>
    </message>
    <message>
        <source>Flatbed</source>
        <translation>Flachbett</translation>
    </message>
    <message>
        <source>Feeder</source>
        <translation>Einzug</translation>
    </message>
    <message>
        <source>Feeder, both sides</source>
        <translation>Einzug, beidseitig</translation>
    </message>
    <message>
        <source>Colour</source>
        <translation>Farbe</translation>
    </message>
    <message>
        <source>Grey</source>
        <translation>Graustufen</translation>
    </message>
    <message>
        <source>Line art</source>
        <translation>Strichzeichnung</translation>
    </message>
</context>
<context>
    <name>ScanErrors</name>
    <message>
        <source>The list of scanners could not be read.</source>
        <translation>Die Liste der Scanner konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>The scanner “%1” could not be opened.</source>
        <translation>Der Scanner „%1“ konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>The setting could not be changed on the scanner “%1”.</source>
        <translation>Die Einstellung konnte am Scanner „%1“ nicht geändert werden.</translation>
    </message>
    <message>
        <source>The scanner “%1” could not finish the scan.</source>
        <translation>Der Scanner „%1“ konnte den Scan nicht abschließen.</translation>
    </message>
    <message>
        <source>There is no paper in the document feeder.</source>
        <translation>Im Vorlageneinzug liegt kein Papier.</translation>
    </message>
    <message>
        <source>Load the pages into the feeder and scan again.</source>
        <translation>Legen Sie die Seiten in den Einzug, und scannen Sie erneut.</translation>
    </message>
    <message>
        <source>The document feeder is empty.</source>
        <translation>Der Vorlageneinzug ist leer.</translation>
    </message>
    <message>
        <source>The scanner is busy, possibly in use by another program.</source>
        <translation>Der Scanner ist belegt, vielleicht von einem anderen Programm.</translation>
    </message>
    <message>
        <source>Wait until the other program has finished, then try again.</source>
        <translation>Warten Sie, bis das andere Programm fertig ist, und versuchen Sie es dann erneut.</translation>
    </message>
    <message>
        <source>The paper is jammed in the scanner.</source>
        <translation>Im Scanner ist Papier gestaut.</translation>
    </message>
    <message>
        <source>Remove the jammed paper and scan again.</source>
        <translation>Entfernen Sie das gestaute Papier, und scannen Sie erneut.</translation>
    </message>
    <message>
        <source>The scanner&apos;s cover is open.</source>
        <translation>Die Abdeckung des Scanners ist offen.</translation>
    </message>
    <message>
        <source>Close the cover and scan again.</source>
        <translation>Schließen Sie die Abdeckung, und scannen Sie erneut.</translation>
    </message>
    <message>
        <source>The connection to the scanner failed.</source>
        <translation>Die Verbindung zum Scanner ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Check the scanner&apos;s cable or network connection and that it is switched on.</source>
        <translation>Prüfen Sie das Kabel oder die Netzwerkverbindung des Scanners und ob er eingeschaltet ist.</translation>
    </message>
    <message>
        <source>There was not enough memory.</source>
        <translation>Es war nicht genügend Speicher vorhanden.</translation>
    </message>
    <message>
        <source>Choose a lower resolution or a smaller area, then try again.</source>
        <translation>Wählen Sie eine geringere Auflösung oder einen kleineren Bereich, und versuchen Sie es dann erneut.</translation>
    </message>
    <message>
        <source>Access to the scanner was denied.</source>
        <translation>Der Zugriff auf den Scanner wurde verweigert.</translation>
    </message>
    <message>
        <source>Check that your user account may use this scanner.</source>
        <translation>Prüfen Sie, ob Ihr Benutzerkonto diesen Scanner verwenden darf.</translation>
    </message>
    <message>
        <source>The scanner does not support this operation or setting.</source>
        <translation>Der Scanner unterstützt diesen Vorgang oder diese Einstellung nicht.</translation>
    </message>
    <message>
        <source>Choose other settings and try again.</source>
        <translation>Wählen Sie andere Einstellungen, und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The scanner refused the current settings.</source>
        <translation>Der Scanner hat die aktuellen Einstellungen abgelehnt.</translation>
    </message>
    <message>
        <source>The scanner is no longer available.</source>
        <translation>Der Scanner ist nicht mehr verfügbar.</translation>
    </message>
    <message>
        <source>Check that it is switched on and connected, then choose it again in the list.</source>
        <translation>Prüfen Sie, ob er eingeschaltet und angeschlossen ist, und wählen Sie ihn dann erneut in der Liste.</translation>
    </message>
    <message>
        <source>The scanner reported an unexpected failure.</source>
        <translation>Der Scanner hat einen unerwarteten Fehler gemeldet.</translation>
    </message>
    <message>
        <source>Try again. If it keeps failing, restart the scanner.</source>
        <translation>Versuchen Sie es erneut. Wenn es weiterhin fehlschlägt, starten Sie den Scanner neu.</translation>
    </message>
    <message>
        <source>The scan could not be saved in the folder “%1”.</source>
        <translation>Der Scan konnte nicht im Ordner „%1“ gespeichert werden.</translation>
    </message>
    <message>
        <source>The folder does not exist.</source>
        <translation>Der Ordner existiert nicht.</translation>
    </message>
    <message>
        <source>Check that the folder has not been moved, renamed or removed.</source>
        <translation>Prüfen Sie, ob der Ordner verschoben, umbenannt oder gelöscht wurde.</translation>
    </message>
    <message>
        <source>The name is not that of a folder.</source>
        <translation>Der Name bezeichnet keinen Ordner.</translation>
    </message>
    <message>
        <source>The output location must be a folder.</source>
        <translation>Der Speicherort muss ein Ordner sein.</translation>
    </message>
    <message>
        <source>You do not have permission to write in this folder.</source>
        <translation>Sie dürfen in diesem Ordner nicht schreiben.</translation>
    </message>
    <message>
        <source>Make the folder writable, or ask the program that started scanning to use another one.</source>
        <translation>Machen Sie den Ordner beschreibbar, oder lassen Sie das Programm, das den Scan gestartet hat, einen anderen verwenden.</translation>
    </message>
    <message>
        <source>The disk is full.</source>
        <translation>Der Datenträger ist voll.</translation>
    </message>
    <message>
        <source>Free some space on the disk, then scan again.</source>
        <translation>Geben Sie Speicherplatz auf dem Datenträger frei, und scannen Sie dann erneut.</translation>
    </message>
    <message>
        <source>The file could not be written: %1.</source>
        <translation>Die Datei konnte nicht geschrieben werden: %1.</translation>
    </message>
    <message>
        <source>Check the folder and the disk, then scan again.</source>
        <translation>Prüfen Sie den Ordner und den Datenträger, und scannen Sie dann erneut.</translation>
    </message>
    <message>
        <source>The feeder read %1 sheets for the fronts and %2 for the backs.</source>
        <translation>Der Einzug las %1 Blätter für die Vorderseiten und %2 für die Rückseiten.</translation>
    </message>
    <message>
        <source>The backs do not match the fronts.</source>
        <translation>Die Rückseiten passen nicht zu den Vorderseiten.</translation>
    </message>
    <message>
        <source>The file holds every page that was read. Check the order of its pages, or scan the stack again.</source>
        <translation>Die Datei enthält jede gelesene Seite. Prüfen Sie die Reihenfolge ihrer Seiten oder scannen Sie den Stapel erneut.</translation>
    </message>
</context>
<context>
    <name>ui::CredentialsDialog</name>
    <message>
        <source>User name and password</source>
        <translation>Benutzername und Passwort</translation>
    </message>
    <message>
        <source>“%1” asks for a user name and password.</source>
        <translation>„%1“ verlangt einen Benutzernamen und ein Passwort.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The user name or the password is too long.</source>
        <translation>Der Benutzername oder das Passwort ist zu lang.</translation>
    </message>
</context>
<context>
    <name>ui::DestinationControls</name>
    <message>
        <source>Choose…</source>
        <translation>Auswählen…</translation>
    </message>
    <message>
        <source>Open each scan when it is saved</source>
        <translation>Jeden Scan nach dem Speichern öffnen</translation>
    </message>
    <message>
        <source>Save scans in</source>
        <translation>Scans speichern in</translation>
    </message>
    <message>
        <source>Choose a folder</source>
        <translation>Ordner auswählen</translation>
    </message>
    <message>
        <source>Save scans in %1</source>
        <translation>Scans speichern in %1</translation>
    </message>
</context>
<context>
    <name>ui::DeviceBrowserPanel</name>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Scanners</source>
        <translation>Scanner</translation>
    </message>
    <message>
        <source>Search status</source>
        <translation>Suchstatus</translation>
    </message>
    <message>
        <source>This computer</source>
        <translation>Dieser Computer</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Netzwerk</translation>
    </message>
    <message>
        <source>Searching for scanners…</source>
        <translation>Scanner werden gesucht…</translation>
    </message>
    <message>
        <source>Searching the network for scanners…</source>
        <translation>Im Netzwerk werden Scanner gesucht…</translation>
    </message>
    <message>
        <source>%1 found; still searching the network…</source>
        <translation>%1 gefunden; das Netzwerk wird noch durchsucht…</translation>
    </message>
    <message>
        <source>No scanners found. Check that the scanner is switched on and connected to this computer or the network, then press Refresh.</source>
        <translation>Keine Scanner gefunden. Prüfen Sie, ob der Scanner eingeschaltet und mit diesem Computer oder dem Netzwerk verbunden ist, und klicken Sie dann auf „Aktualisieren“.</translation>
    </message>
    <message>
        <source>1 scanner found.</source>
        <translation>1 Scanner gefunden.</translation>
    </message>
    <message>
        <source>%1 scanners found.</source>
        <translation>%1 Scanner gefunden.</translation>
    </message>
    <message>
        <source>&amp;Refresh</source>
        <translation>Akt&amp;ualisieren</translation>
    </message>
    <message>
        <source>Scan&amp;ners</source>
        <translation>Scan&amp;ner</translation>
    </message>
    <message>
        <source>USB device %1:%2</source>
        <translation>USB-Gerät %1:%2</translation>
    </message>
    <message>
        <source>No scanners found: network scanners without a driver of their own need the sane-airscan package; install it, then press Refresh.</source>
        <translation>Keine Scanner gefunden: Netzwerkscanner ohne eigenen Treiber brauchen das Paket sane-airscan; installieren Sie es und klicken Sie dann auf „Aktualisieren“.</translation>
    </message>
    <message>
        <source>No scanners found: “%1” is plugged in, but you may not open it; add your user to the scanner group, or check the device&apos;s permissions.</source>
        <translation>Keine Scanner gefunden: „%1“ ist angeschlossen, aber Sie dürfen es nicht öffnen; nehmen Sie Ihren Benutzer in die Gruppe scanner auf oder prüfen Sie die Zugriffsrechte des Geräts.</translation>
    </message>
    <message>
        <source>No scanners found: “%1” needs its maker&apos;s driver; install Epson Scan 2 from Epson&apos;s website, then press Refresh.</source>
        <translation>Keine Scanner gefunden: „%1“ braucht den Treiber seines Herstellers; installieren Sie Epson Scan 2 von der Website von Epson und klicken Sie dann auf „Aktualisieren“.</translation>
    </message>
    <message>
        <source>No scanners found: “%1” needs its maker&apos;s driver; install Brother&apos;s scanner driver (brscan) from Brother&apos;s website, then press Refresh.</source>
        <translation>Keine Scanner gefunden: „%1“ braucht den Treiber seines Herstellers; installieren Sie den Scannertreiber von Brother (brscan) von der Website von Brother und klicken Sie dann auf „Aktualisieren“.</translation>
    </message>
    <message>
        <source>No scanners found: “%1” needs the HP driver; install the libsane-hpaio package, then press Refresh.</source>
        <translation>Keine Scanner gefunden: „%1“ braucht den HP-Treiber; installieren Sie das Paket libsane-hpaio und klicken Sie dann auf „Aktualisieren“.</translation>
    </message>
</context>
<context>
    <name>ui::FormatControls</name>
    <message>
        <source>One file for all pages</source>
        <translation>Eine Datei für alle Seiten</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Qualität</translation>
    </message>
    <message>
        <source>Higher quality gives larger files.</source>
        <translation>Höhere Qualität ergibt größere Dateien.</translation>
    </message>
    <message>
        <source>With the feeder, PDF and TIFF can hold every page of the batch in one file.</source>
        <translation>Mit dem Einzug können PDF und TIFF alle Seiten eines Stapels in einer Datei aufnehmen.</translation>
    </message>
    <message>
        <source>&amp;Format</source>
        <translation>&amp;Format</translation>
    </message>
    <message>
        <source>&amp;Quality</source>
        <translation>Qualit&amp;ät</translation>
    </message>
    <message>
        <source>Ma&amp;ke text searchable</source>
        <translation>&amp;Text durchsuchbar machen</translation>
    </message>
    <message>
        <source>Make text searchable</source>
        <translation>Text durchsuchbar machen</translation>
    </message>
    <message>
        <source>Looking for the installed text recognition languages…</source>
        <translation>Die installierten Sprachen der Texterkennung werden gesucht…</translation>
    </message>
    <message>
        <source>Text lan&amp;guage</source>
        <translation>Textsp&amp;rache</translation>
    </message>
    <message>
        <source>No text recognition language is installed.</source>
        <translation>Es ist keine Sprache für die Texterkennung installiert.</translation>
    </message>
    <message>
        <source>Text recognition is not available: its helper program could not be run.</source>
        <translation>Die Texterkennung ist nicht verfügbar: Ihr Hilfsprogramm konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>Read the text of each PDF page, so that it can be searched and copied.</source>
        <translation>Den Text jeder PDF-Seite erkennen, damit er durchsucht und kopiert werden kann.</translation>
    </message>
    <message>
        <source>The language the pages are written in.</source>
        <translation>Die Sprache, in der die Seiten geschrieben sind.</translation>
    </message>
    <message>
        <source>Straighten pages</source>
        <translation>Seiten gerade ausrichten</translation>
    </message>
    <message>
        <source>Turn pages that went in upside down or on their side upright, and draw pages that lay askew level.</source>
        <translation>Seiten, die kopfüber oder seitlich eingezogen wurden, aufrecht drehen, und schief eingezogene Seiten gerade darstellen.</translation>
    </message>
    <message>
        <source>Straightening is not available: the recognition helper could not be run.</source>
        <translation>Gerade Ausrichten ist nicht verfügbar: Das Hilfsprogramm der Texterkennung konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>Skip blank pages</source>
        <translation>Leere Seiten überspringen</translation>
    </message>
    <message>
        <source>With the feeder, sheets without ink, such as the blank backs of letters, are not saved.</source>
        <translation>Beim Einzug werden Blätter ohne Druck, etwa die leeren Rückseiten von Briefen, nicht gespeichert.</translation>
    </message>
    <message>
        <source>Both sides (turn the stack over)</source>
        <translation>Beide Seiten (Stapel umdrehen)</translation>
    </message>
    <message>
        <source>For a feeder that reads one side: Scan reads the fronts, then, with the stack turned over, the backs, and the file holds the pages in reading order.</source>
        <translation>Für einen Einzug, der eine Seite liest: „Scannen“ liest die Vorderseiten, dann, mit umgedrehtem Stapel, die Rückseiten, und die Datei enthält die Seiten in Lesereihenfolge.</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>The language the pages are written in. Automatic reads each page in the installed language it is written in.</source>
        <translation>Die Sprache, in der die Seiten geschrieben sind. Automatisch liest jede Seite in der installierten Sprache, in der sie geschrieben ist.</translation>
    </message>
    <message>
        <source>Keep each page as one picture</source>
        <translation>Jede Seite als ein Bild behalten</translation>
    </message>
    <message>
        <source>Pages stay as scanned, one picture each, instead of their text, photographs and paper kept apart; files are larger.</source>
        <translation>Die Seiten bleiben, wie sie gescannt wurden, je ein Bild, statt Text, Fotos und Papier getrennt zu halten; die Dateien werden größer.</translation>
    </message>
</context>
<context>
    <name>ui::OptionsForm</name>
    <message>
        <source>Paper size</source>
        <translation>Papiergröße</translation>
    </message>
    <message>
        <source>S&amp;ource</source>
        <translation>&amp;Quelle</translation>
    </message>
    <message>
        <source>&amp;Mode</source>
        <translation>&amp;Modus</translation>
    </message>
    <message>
        <source>R&amp;esolution</source>
        <translation>Auf&amp;lösung</translation>
    </message>
    <message>
        <source>Paper si&amp;ze</source>
        <translation>Papier&amp;größe</translation>
    </message>
</context>
<context>
    <name>ui::PreviewPanel</name>
    <message>
        <source>Preview</source>
        <translation>Vorschau</translation>
    </message>
    <message>
        <source>Clear area</source>
        <translation>Bereich aufheben</translation>
    </message>
    <message>
        <source>Scan the whole bed again</source>
        <translation>Wieder die ganze Vorlagenfläche scannen</translation>
    </message>
    <message>
        <source>&amp;Preview</source>
        <translation>&amp;Vorschau</translation>
    </message>
    <message>
        <source>C&amp;lear area</source>
        <translation>Bereich auf&amp;heben</translation>
    </message>
    <message>
        <source>No scan area to choose.</source>
        <translation>Kein Scanbereich zum Auswählen.</translation>
    </message>
    <message>
        <source>Scan area %1 × %2 %5, %3 %5 from the left and %4 %5 from the top. Drag to choose another.</source>
        <translation>Scanbereich %1 × %2 %5, %3 %5 vom linken und %4 %5 vom oberen Rand. Ziehen Sie, um einen anderen zu wählen.</translation>
    </message>
    <message>
        <source>Scan each i&amp;tem separately</source>
        <translation>&amp;Jedes Stück einzeln scannen</translation>
    </message>
    <message>
        <source>Scan each item separately</source>
        <translation>Jedes Stück einzeln scannen</translation>
    </message>
    <message>
        <source>One file for each thing found on the glass</source>
        <translation>Eine Datei für jedes Stück, das auf dem Glas gefunden wurde</translation>
    </message>
    <message>
        <source>Area set to the paper found: %1 × %2 mm</source>
        <translation>Bereich auf das gefundene Papier gesetzt: %1 × %2 mm</translation>
    </message>
    <message>
        <source>Area set to the %1 items found: %2 × %3 mm</source>
        <translation>Bereich auf die %1 gefundenen Stücke gesetzt: %2 × %3 mm</translation>
    </message>
    <message>
        <source>Showing %1. Press on it to choose the area to scan.</source>
        <translation>Zeigt %1. Klicken Sie darauf, um den zu scannenden Bereich zu wählen.</translation>
    </message>
</context>
<context>
    <name>ui::PreviewView</name>
    <message>
        <source>Drag on the preview to choose the area to scan.</source>
        <translation>Ziehen Sie in der Vorschau, um den zu scannenden Bereich zu wählen.</translation>
    </message>
    <message>
        <source>Scan area preview</source>
        <translation>Vorschau des Scanbereichs</translation>
    </message>
</context>
<context>
    <name>ui::RecognitionLanguageNames</name>
    <message>
        <source>English</source>
        <translation>Englisch</translation>
    </message>
    <message>
        <source>German</source>
        <translation>Deutsch</translation>
    </message>
    <message>
        <source>German (Fraktur)</source>
        <translation>Deutsch (Fraktur)</translation>
    </message>
    <message>
        <source>French</source>
        <translation>Französisch</translation>
    </message>
    <message>
        <source>Spanish</source>
        <translation>Spanisch</translation>
    </message>
    <message>
        <source>Italian</source>
        <translation>Italienisch</translation>
    </message>
    <message>
        <source>Portuguese</source>
        <translation>Portugiesisch</translation>
    </message>
    <message>
        <source>Dutch</source>
        <translation>Niederländisch</translation>
    </message>
    <message>
        <source>Danish</source>
        <translation>Dänisch</translation>
    </message>
    <message>
        <source>Swedish</source>
        <translation>Schwedisch</translation>
    </message>
    <message>
        <source>Norwegian</source>
        <translation>Norwegisch</translation>
    </message>
    <message>
        <source>Finnish</source>
        <translation>Finnisch</translation>
    </message>
    <message>
        <source>Polish</source>
        <translation>Polnisch</translation>
    </message>
    <message>
        <source>Czech</source>
        <translation>Tschechisch</translation>
    </message>
    <message>
        <source>Slovak</source>
        <translation>Slowakisch</translation>
    </message>
    <message>
        <source>Hungarian</source>
        <translation>Ungarisch</translation>
    </message>
    <message>
        <source>Romanian</source>
        <translation>Rumänisch</translation>
    </message>
    <message>
        <source>Greek</source>
        <translation>Griechisch</translation>
    </message>
    <message>
        <source>Turkish</source>
        <translation>Türkisch</translation>
    </message>
    <message>
        <source>Russian</source>
        <translation>Russisch</translation>
    </message>
    <message>
        <source>Ukrainian</source>
        <translation>Ukrainisch</translation>
    </message>
    <message>
        <source>Bulgarian</source>
        <translation>Bulgarisch</translation>
    </message>
    <message>
        <source>Croatian</source>
        <translation>Kroatisch</translation>
    </message>
    <message>
        <source>Serbian</source>
        <translation>Serbisch</translation>
    </message>
    <message>
        <source>Slovenian</source>
        <translation>Slowenisch</translation>
    </message>
    <message>
        <source>Catalan</source>
        <translation>Katalanisch</translation>
    </message>
    <message>
        <source>Latin</source>
        <translation>Latein</translation>
    </message>
    <message>
        <source>Arabic</source>
        <translation>Arabisch</translation>
    </message>
    <message>
        <source>Hebrew</source>
        <translation>Hebräisch</translation>
    </message>
    <message>
        <source>Chinese (Simplified)</source>
        <translation>Chinesisch (vereinfacht)</translation>
    </message>
    <message>
        <source>Chinese (Traditional)</source>
        <translation>Chinesisch (traditionell)</translation>
    </message>
    <message>
        <source>Japanese</source>
        <translation>Japanisch</translation>
    </message>
    <message>
        <source>Korean</source>
        <translation>Koreanisch</translation>
    </message>
</context>
<context>
    <name>ui::ScanReport</name>
    <message>
        <source>Scanning…</source>
        <translation>Scannen läuft…</translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation>%1 gespeichert</translation>
    </message>
    <message>
        <source>All pages in the feeder are scanned.</source>
        <translation>Alle Seiten im Einzug sind gescannt.</translation>
    </message>
    <message>
        <source>Scan cancelled.</source>
        <translation>Scan abgebrochen.</translation>
    </message>
    <message>
        <source>Scan complete.</source>
        <translation>Scan abgeschlossen.</translation>
    </message>
    <message>
        <source>The scan failed.</source>
        <translation>Der Scan ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>The scanner has sent nothing for %1 s</source>
        <translation>Der Scanner hat seit %1 s nichts gesendet</translation>
    </message>
    <message>
        <source>Waiting for the text of the scanned pages… Press Escape to save them without it.</source>
        <translation>Warte auf den Text der gescannten Seiten … Mit Escape werden sie ohne Text gespeichert.</translation>
    </message>
    <message>
        <source>Saving the pages without their text…</source>
        <translation>Die Seiten werden ohne ihren Text gespeichert …</translation>
    </message>
    <message>
        <source>Recognising text on page %1…</source>
        <translation>Text auf Seite %1 wird erkannt …</translation>
    </message>
    <message>
        <source>Saved %1, without the text of page %2: it could not be read.</source>
        <translation>%1 gespeichert, ohne den Text von Seite %2: Er konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Saved %1 without its text: the text could not be read.</source>
        <translation>%1 ohne Text gespeichert: Der Text konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Saved %1, without the text of pages %2: it could not be read.</source>
        <translation>%1 gespeichert, ohne den Text der Seiten %2: Er konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Page %1 is kept as one picture: its layers could not be made.</source>
        <translation>Seite %1 bleibt ein einziges Bild: Ihre Ebenen konnten nicht erstellt werden.</translation>
    </message>
    <message>
        <source>It is kept as one picture: its layers could not be made.</source>
        <translation>Sie bleibt ein einziges Bild: Ihre Ebenen konnten nicht erstellt werden.</translation>
    </message>
    <message>
        <source>Pages %1 are kept as one picture each: their layers could not be made.</source>
        <translation>Die Seiten %1 bleiben je ein einziges Bild: Ihre Ebenen konnten nicht erstellt werden.</translation>
    </message>
    <message>
        <source>Skipped a blank page</source>
        <translation>Eine leere Seite übersprungen</translation>
    </message>
    <message>
        <source>Turn the stack over and press Scan to read the backs.</source>
        <translation>Drehen Sie den Stapel um und drücken Sie „Scannen“, um die Rückseiten zu lesen.</translation>
    </message>
    <message>
        <source>The scanner is warming up…</source>
        <translation>Der Scanner wärmt sich auf…</translation>
    </message>
</context>
<context>
    <name>ui::ScannedPages</name>
    <message>
        <source>%1, page %2</source>
        <translation>%1, Seite %2</translation>
    </message>
</context>
<context>
    <name>ui::ScannedPagesStrip</name>
    <message>
        <source>Scanne&amp;d pages</source>
        <translation>Ges&amp;cannte Seiten</translation>
    </message>
    <message>
        <source>Scanned pages</source>
        <translation>Gescannte Seiten</translation>
    </message>
    <message>
        <source>1 blank page skipped</source>
        <translation>1 leere Seite übersprungen</translation>
    </message>
    <message numerus="yes">
        <source>%n blank pages skipped</source>
        <translation>
            <numerusform>%n leere Seite übersprungen</numerusform>
            <numerusform>%n leere Seiten übersprungen</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ui::ScannerPanel</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Scannen</translation>
    </message>
    <message>
        <source>Scanner</source>
        <translation>Scanner</translation>
    </message>
    <message>
        <source>Display mode</source>
        <translation>Anzeigemodus</translation>
    </message>
    <message>
        <source>Scanner status</source>
        <translation>Scannerstatus</translation>
    </message>
    <message>
        <source>Scan progress</source>
        <translation>Scanfortschritt</translation>
    </message>
    <message>
        <source>Opening the scanner…</source>
        <translation>Scanner wird geöffnet…</translation>
    </message>
    <message>
        <source>No scanner selected</source>
        <translation>Kein Scanner ausgewählt</translation>
    </message>
    <message>
        <source>Choose a scanner in the list.</source>
        <translation>Wählen Sie einen Scanner in der Liste.</translation>
    </message>
    <message>
        <source>Ready to scan.</source>
        <translation>Bereit zum Scannen.</translation>
    </message>
    <message>
        <source>The scanner could not be opened.</source>
        <translation>Der Scanner konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Previewing…</source>
        <translation>Vorschau wird erstellt…</translation>
    </message>
    <message>
        <source>Drag on the preview to choose the area to scan.</source>
        <translation>Ziehen Sie in der Vorschau, um den zu scannenden Bereich zu wählen.</translation>
    </message>
    <message>
        <source>Preview cancelled.</source>
        <translation>Vorschau abgebrochen.</translation>
    </message>
    <message>
        <source>The preview failed.</source>
        <translation>Die Vorschau ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>Wird abgebrochen…</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Scan</source>
        <translation>&amp;Scannen</translation>
    </message>
    <message>
        <source>S&amp;imple</source>
        <translation>E&amp;infach</translation>
    </message>
    <message>
        <source>&amp;Advanced</source>
        <translation>&amp;Erweitert</translation>
    </message>
    <message>
        <source>Options can be changed when the scanner is done.</source>
        <translation>Einstellungen können geändert werden, sobald der Scanner fertig ist.</translation>
    </message>
</context>
</TS>
