<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="de_DE">
<context>
    <name>QObject</name>
    <message>
        <source>%1 values</source>
        <translation>%1 Werte</translation>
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
</context>
<context>
    <name>ui::OptionsForm</name>
    <message>
        <source>Source</source>
        <translation>Quelle</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modus</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>Auflösung</translation>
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
</context>
<context>
    <name>ui::PreviewView</name>
    <message>
        <source>Preview</source>
        <translation>Vorschau</translation>
    </message>
    <message>
        <source>Drag on the preview to choose the area to scan.</source>
        <translation>Ziehen Sie in der Vorschau, um den zu scannenden Bereich zu wählen.</translation>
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
        <source>Simple</source>
        <translation>Einfach</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Erweitert</translation>
    </message>
    <message>
        <source>Display mode</source>
        <translation>Anzeigemodus</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>JPEG quality</source>
        <translation>JPEG-Qualität</translation>
    </message>
    <message>
        <source>Higher quality gives larger files.</source>
        <translation>Höhere Qualität ergibt größere Dateien.</translation>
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
        <source>Scanning…</source>
        <translation>Scannen läuft…</translation>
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
        <source>Scan complete.</source>
        <translation>Scan abgeschlossen.</translation>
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
        <source>The scan failed.</source>
        <translation>Der Scan ist fehlgeschlagen.</translation>
    </message>
</context>
</TS>