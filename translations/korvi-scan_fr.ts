<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="fr_FR">
<context>
    <name>QObject</name>
    <message>
        <source>%1 values</source>
        <translation>%1 valeurs</translation>
    </message>
</context>
<context>
    <name>ui::DestinationControls</name>
    <message>
        <source>Choose…</source>
        <translation>Choisir…</translation>
    </message>
    <message>
        <source>Open each scan when it is saved</source>
        <translation>Ouvrir chaque numérisation une fois enregistrée</translation>
    </message>
    <message>
        <source>Save scans in</source>
        <translation>Enregistrer les numérisations dans</translation>
    </message>
    <message>
        <source>Choose a folder</source>
        <translation>Choisir un dossier</translation>
    </message>
    <message>
        <source>Save scans in %1</source>
        <translation>Enregistrer les numérisations dans %1</translation>
    </message>
</context>
<context>
    <name>ui::DeviceBrowserPanel</name>
    <message>
        <source>Refresh</source>
        <translation>Actualiser</translation>
    </message>
    <message>
        <source>Scanners</source>
        <translation>Scanners</translation>
    </message>
    <message>
        <source>Search status</source>
        <translation>État de la recherche</translation>
    </message>
    <message>
        <source>This computer</source>
        <translation>Cet ordinateur</translation>
    </message>
    <message>
        <source>Network</source>
        <translation>Réseau</translation>
    </message>
    <message>
        <source>Searching for scanners…</source>
        <translation>Recherche de scanners…</translation>
    </message>
    <message>
        <source>Searching the network for scanners…</source>
        <translation>Recherche de scanners sur le réseau…</translation>
    </message>
    <message>
        <source>%1 found; still searching the network…</source>
        <translation>%1 trouvé(s) ; recherche sur le réseau en cours…</translation>
    </message>
    <message>
        <source>No scanners found. Check that the scanner is switched on and connected to this computer or the network, then press Refresh.</source>
        <translation>Aucun scanner trouvé. Vérifiez que le scanner est allumé et relié à cet ordinateur ou au réseau, puis cliquez sur Actualiser.</translation>
    </message>
    <message>
        <source>1 scanner found.</source>
        <translation>1 scanner trouvé.</translation>
    </message>
    <message>
        <source>%1 scanners found.</source>
        <translation>%1 scanners trouvés.</translation>
    </message>
</context>
<context>
    <name>ui::OptionsForm</name>
    <message>
        <source>Source</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>Résolution</translation>
    </message>
</context>
<context>
    <name>ui::PreviewPanel</name>
    <message>
        <source>Preview</source>
        <translation>Aperçu</translation>
    </message>
    <message>
        <source>Clear area</source>
        <translation>Effacer la zone</translation>
    </message>
    <message>
        <source>Scan the whole bed again</source>
        <translation>Numériser à nouveau toute la vitre</translation>
    </message>
</context>
<context>
    <name>ui::PreviewView</name>
    <message>
        <source>Preview</source>
        <translation>Aperçu</translation>
    </message>
    <message>
        <source>Drag on the preview to choose the area to scan.</source>
        <translation>Faites glisser sur l’aperçu pour choisir la zone à numériser.</translation>
    </message>
</context>
<context>
    <name>ui::ScannerPanel</name>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Numériser</translation>
    </message>
    <message>
        <source>Scanner</source>
        <translation>Scanner</translation>
    </message>
    <message>
        <source>Simple</source>
        <translation>Simple</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avancé</translation>
    </message>
    <message>
        <source>Display mode</source>
        <translation>Mode d’affichage</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>JPEG quality</source>
        <translation>Qualité JPEG</translation>
    </message>
    <message>
        <source>Higher quality gives larger files.</source>
        <translation>Une meilleure qualité donne des fichiers plus gros.</translation>
    </message>
    <message>
        <source>Scanner status</source>
        <translation>État du scanner</translation>
    </message>
    <message>
        <source>Scan progress</source>
        <translation>Progression de la numérisation</translation>
    </message>
    <message>
        <source>Opening the scanner…</source>
        <translation>Ouverture du scanner…</translation>
    </message>
    <message>
        <source>No scanner selected</source>
        <translation>Aucun scanner sélectionné</translation>
    </message>
    <message>
        <source>Choose a scanner in the list.</source>
        <translation>Choisissez un scanner dans la liste.</translation>
    </message>
    <message>
        <source>Ready to scan.</source>
        <translation>Prêt à numériser.</translation>
    </message>
    <message>
        <source>The scanner could not be opened.</source>
        <translation>Le scanner n’a pas pu être ouvert.</translation>
    </message>
    <message>
        <source>Scanning…</source>
        <translation>Numérisation en cours…</translation>
    </message>
    <message>
        <source>Previewing…</source>
        <translation>Aperçu en cours…</translation>
    </message>
    <message>
        <source>Drag on the preview to choose the area to scan.</source>
        <translation>Faites glisser sur l’aperçu pour choisir la zone à numériser.</translation>
    </message>
    <message>
        <source>Preview cancelled.</source>
        <translation>Aperçu annulé.</translation>
    </message>
    <message>
        <source>The preview failed.</source>
        <translation>L’aperçu a échoué.</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>Annulation…</translation>
    </message>
    <message>
        <source>Scan complete.</source>
        <translation>Numérisation terminée.</translation>
    </message>
    <message>
        <source>All pages in the feeder are scanned.</source>
        <translation>Toutes les pages du chargeur sont numérisées.</translation>
    </message>
    <message>
        <source>Scan cancelled.</source>
        <translation>Numérisation annulée.</translation>
    </message>
    <message>
        <source>The scan failed.</source>
        <translation>La numérisation a échoué.</translation>
    </message>
</context>
</TS>