<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>QObject</name>
    <message>
        <source>%1 values</source>
        <translation>%1 valeurs</translation>
    </message>
    <message>
        <source>Flatbed</source>
        <translation>Vitre</translation>
    </message>
    <message>
        <source>Feeder</source>
        <translation>Chargeur</translation>
    </message>
    <message>
        <source>Feeder, both sides</source>
        <translation>Chargeur, recto verso</translation>
    </message>
    <message>
        <source>Colour</source>
        <translation>Couleur</translation>
    </message>
    <message>
        <source>Grey</source>
        <translation>Niveaux de gris</translation>
    </message>
    <message>
        <source>Line art</source>
        <translation>Trait</translation>
    </message>
</context>
<context>
    <name>ScanErrors</name>
    <message>
        <source>The list of scanners could not be read.</source>
        <translation>La liste des scanners n’a pas pu être lue.</translation>
    </message>
    <message>
        <source>The scanner “%1” could not be opened.</source>
        <translation>Le scanner «&#xa0;%1&#xa0;» n’a pas pu être ouvert.</translation>
    </message>
    <message>
        <source>The setting could not be changed on the scanner “%1”.</source>
        <translation>Le réglage n’a pas pu être modifié sur le scanner «&#xa0;%1&#xa0;».</translation>
    </message>
    <message>
        <source>The scanner “%1” could not finish the scan.</source>
        <translation>Le scanner «&#xa0;%1&#xa0;» n’a pas pu terminer la numérisation.</translation>
    </message>
    <message>
        <source>There is no paper in the document feeder.</source>
        <translation>Il n’y a pas de papier dans le chargeur de documents.</translation>
    </message>
    <message>
        <source>Load the pages into the feeder and scan again.</source>
        <translation>Placez les pages dans le chargeur et numérisez à nouveau.</translation>
    </message>
    <message>
        <source>The document feeder is empty.</source>
        <translation>Le chargeur de documents est vide.</translation>
    </message>
    <message>
        <source>The scanner is busy, possibly in use by another program.</source>
        <translation>Le scanner est occupé, peut-être par un autre programme.</translation>
    </message>
    <message>
        <source>Wait until the other program has finished, then try again.</source>
        <translation>Attendez que l’autre programme ait terminé, puis réessayez.</translation>
    </message>
    <message>
        <source>The paper is jammed in the scanner.</source>
        <translation>Du papier est coincé dans le scanner.</translation>
    </message>
    <message>
        <source>Remove the jammed paper and scan again.</source>
        <translation>Retirez le papier coincé et numérisez à nouveau.</translation>
    </message>
    <message>
        <source>The scanner&apos;s cover is open.</source>
        <translation>Le capot du scanner est ouvert.</translation>
    </message>
    <message>
        <source>Close the cover and scan again.</source>
        <translation>Fermez le capot et numérisez à nouveau.</translation>
    </message>
    <message>
        <source>The connection to the scanner failed.</source>
        <translation>La connexion au scanner a échoué.</translation>
    </message>
    <message>
        <source>Check the scanner&apos;s cable or network connection and that it is switched on.</source>
        <translation>Vérifiez le câble ou la connexion réseau du scanner, et qu’il est allumé.</translation>
    </message>
    <message>
        <source>There was not enough memory.</source>
        <translation>La mémoire était insuffisante.</translation>
    </message>
    <message>
        <source>Choose a lower resolution or a smaller area, then try again.</source>
        <translation>Choisissez une résolution plus basse ou une zone plus petite, puis réessayez.</translation>
    </message>
    <message>
        <source>Access to the scanner was denied.</source>
        <translation>L’accès au scanner a été refusé.</translation>
    </message>
    <message>
        <source>Check that your user account may use this scanner.</source>
        <translation>Vérifiez que votre compte utilisateur a le droit d’utiliser ce scanner.</translation>
    </message>
    <message>
        <source>The scanner does not support this operation or setting.</source>
        <translation>Le scanner ne prend pas en charge cette opération ou ce réglage.</translation>
    </message>
    <message>
        <source>Choose other settings and try again.</source>
        <translation>Choisissez d’autres réglages et réessayez.</translation>
    </message>
    <message>
        <source>The scanner refused the current settings.</source>
        <translation>Le scanner a refusé les réglages actuels.</translation>
    </message>
    <message>
        <source>The scanner is no longer available.</source>
        <translation>Le scanner n’est plus disponible.</translation>
    </message>
    <message>
        <source>Check that it is switched on and connected, then choose it again in the list.</source>
        <translation>Vérifiez qu’il est allumé et connecté, puis choisissez-le à nouveau dans la liste.</translation>
    </message>
    <message>
        <source>The scanner reported an unexpected failure.</source>
        <translation>Le scanner a signalé une erreur inattendue.</translation>
    </message>
    <message>
        <source>Try again. If it keeps failing, restart the scanner.</source>
        <translation>Réessayez. Si l’échec se répète, redémarrez le scanner.</translation>
    </message>
    <message>
        <source>The scan could not be saved in the folder “%1”.</source>
        <translation>La numérisation n’a pas pu être enregistrée dans le dossier «&#xa0;%1&#xa0;».</translation>
    </message>
    <message>
        <source>The folder does not exist.</source>
        <translation>Le dossier n’existe pas.</translation>
    </message>
    <message>
        <source>Check that the folder has not been moved, renamed or removed.</source>
        <translation>Vérifiez que le dossier n’a pas été déplacé, renommé ou supprimé.</translation>
    </message>
    <message>
        <source>The name is not that of a folder.</source>
        <translation>Ce nom n’est pas celui d’un dossier.</translation>
    </message>
    <message>
        <source>The output location must be a folder.</source>
        <translation>L’emplacement de destination doit être un dossier.</translation>
    </message>
    <message>
        <source>You do not have permission to write in this folder.</source>
        <translation>Vous n’avez pas le droit d’écrire dans ce dossier.</translation>
    </message>
    <message>
        <source>Make the folder writable, or ask the program that started scanning to use another one.</source>
        <translation>Rendez le dossier accessible en écriture, ou demandez au programme qui a lancé la numérisation d’en utiliser un autre.</translation>
    </message>
    <message>
        <source>The disk is full.</source>
        <translation>Le disque est plein.</translation>
    </message>
    <message>
        <source>Free some space on the disk, then scan again.</source>
        <translation>Libérez de l’espace sur le disque, puis numérisez à nouveau.</translation>
    </message>
    <message>
        <source>The file could not be written: %1.</source>
        <translation>Le fichier n’a pas pu être écrit : %1.</translation>
    </message>
    <message>
        <source>Check the folder and the disk, then scan again.</source>
        <translation>Vérifiez le dossier et le disque, puis numérisez à nouveau.</translation>
    </message>
    <message>
        <source>The feeder read %1 sheets for the fronts and %2 for the backs.</source>
        <translation>Le chargeur a lu %1 feuilles pour les recto et %2 pour les verso.</translation>
    </message>
    <message>
        <source>The backs do not match the fronts.</source>
        <translation>Les verso ne correspondent pas aux recto.</translation>
    </message>
    <message>
        <source>The file holds every page that was read. Check the order of its pages, or scan the stack again.</source>
        <translation>Le fichier contient toutes les pages lues. Vérifiez l’ordre de ses pages ou numérisez à nouveau la pile.</translation>
    </message>
</context>
<context>
    <name>ui::CredentialsDialog</name>
    <message>
        <source>User name and password</source>
        <translation>Nom d’utilisateur et mot de passe</translation>
    </message>
    <message>
        <source>“%1” asks for a user name and password.</source>
        <translation>«&#xa0;%1&#xa0;» demande un nom d’utilisateur et un mot de passe.</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Nom d’utilisateur</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The user name or the password is too long.</source>
        <translation>Le nom d’utilisateur ou le mot de passe est trop long.</translation>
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
    <message>
        <source>&amp;Refresh</source>
        <translation>Ac&amp;tualiser</translation>
    </message>
    <message>
        <source>Scan&amp;ners</source>
        <translation>Sca&amp;nners</translation>
    </message>
    <message>
        <source>USB device %1:%2</source>
        <translation>périphérique USB %1:%2</translation>
    </message>
    <message>
        <source>No scanners found: network scanners without a driver of their own need the sane-airscan package; install it, then press Refresh.</source>
        <translation>Aucun scanner trouvé : les scanners réseau sans pilote propre ont besoin du paquet sane-airscan ; installez-le, puis cliquez sur Actualiser.</translation>
    </message>
    <message>
        <source>No scanners found: “%1” is plugged in, but you may not open it; add your user to the scanner group, or check the device&apos;s permissions.</source>
        <translation>Aucun scanner trouvé : «&#xa0;%1&#xa0;» est branché, mais vous n’avez pas le droit de l’ouvrir ; ajoutez votre utilisateur au groupe scanner, ou vérifiez les droits d’accès du périphérique.</translation>
    </message>
    <message>
        <source>No scanners found: “%1” needs its maker&apos;s driver; install Epson Scan 2 from Epson&apos;s website, then press Refresh.</source>
        <translation>Aucun scanner trouvé : «&#xa0;%1&#xa0;» a besoin du pilote de son fabricant ; installez Epson Scan 2 depuis le site d’Epson, puis cliquez sur Actualiser.</translation>
    </message>
    <message>
        <source>No scanners found: “%1” needs its maker&apos;s driver; install Brother&apos;s scanner driver (brscan) from Brother&apos;s website, then press Refresh.</source>
        <translation>Aucun scanner trouvé : «&#xa0;%1&#xa0;» a besoin du pilote de son fabricant ; installez le pilote de scanner de Brother (brscan) depuis le site de Brother, puis cliquez sur Actualiser.</translation>
    </message>
    <message>
        <source>No scanners found: “%1” needs the HP driver; install the libsane-hpaio package, then press Refresh.</source>
        <translation>Aucun scanner trouvé : «&#xa0;%1&#xa0;» a besoin du pilote HP ; installez le paquet libsane-hpaio, puis cliquez sur Actualiser.</translation>
    </message>
</context>
<context>
    <name>ui::FormatControls</name>
    <message>
        <source>One file for all pages</source>
        <translation>Un seul fichier pour toutes les pages</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Qualité</translation>
    </message>
    <message>
        <source>Higher quality gives larger files.</source>
        <translation>Une meilleure qualité donne des fichiers plus gros.</translation>
    </message>
    <message>
        <source>With the feeder, PDF and TIFF can hold every page of the batch in one file.</source>
        <translation>Avec le chargeur, PDF et TIFF peuvent contenir toutes les pages du lot dans un seul fichier.</translation>
    </message>
    <message>
        <source>&amp;Format</source>
        <translation>&amp;Format</translation>
    </message>
    <message>
        <source>&amp;Quality</source>
        <translation>&amp;Qualité</translation>
    </message>
    <message>
        <source>Ma&amp;ke text searchable</source>
        <translation>Rendre le t&amp;exte recherchable</translation>
    </message>
    <message>
        <source>Make text searchable</source>
        <translation>Rendre le texte recherchable</translation>
    </message>
    <message>
        <source>Looking for the installed text recognition languages…</source>
        <translation>Recherche des langues de reconnaissance de texte installées…</translation>
    </message>
    <message>
        <source>Text lan&amp;guage</source>
        <translation>Lan&amp;gue du texte</translation>
    </message>
    <message>
        <source>No text recognition language is installed.</source>
        <translation>Aucune langue de reconnaissance de texte n’est installée.</translation>
    </message>
    <message>
        <source>Text recognition is not available: its helper program could not be run.</source>
        <translation>La reconnaissance de texte n’est pas disponible&#xa0;: son programme auxiliaire n’a pas pu être lancé.</translation>
    </message>
    <message>
        <source>Read the text of each PDF page, so that it can be searched and copied.</source>
        <translation>Lire le texte de chaque page PDF, pour qu’il puisse être recherché et copié.</translation>
    </message>
    <message>
        <source>The language the pages are written in.</source>
        <translation>La langue dans laquelle les pages sont écrites.</translation>
    </message>
    <message>
        <source>Straighten pages</source>
        <translation>Redresser les pages</translation>
    </message>
    <message>
        <source>Turn pages that went in upside down or on their side upright, and draw pages that lay askew level.</source>
        <translation>Remettre à l’endroit les pages entrées à l’envers ou sur le côté, et redresser celles entrées de travers.</translation>
    </message>
    <message>
        <source>Straightening is not available: the recognition helper could not be run.</source>
        <translation>Le redressement n’est pas disponible : le programme auxiliaire de reconnaissance n’a pas pu être lancé.</translation>
    </message>
    <message>
        <source>Skip blank pages</source>
        <translation>Ignorer les pages blanches</translation>
    </message>
    <message>
        <source>With the feeder, sheets without ink, such as the blank backs of letters, are not saved.</source>
        <translation>Avec le chargeur, les feuilles sans encre, comme le verso blanc des lettres, ne sont pas enregistrées.</translation>
    </message>
    <message>
        <source>Both sides (turn the stack over)</source>
        <translation>Recto verso (retourner la pile)</translation>
    </message>
    <message>
        <source>For a feeder that reads one side: Scan reads the fronts, then, with the stack turned over, the backs, and the file holds the pages in reading order.</source>
        <translation>Pour un chargeur qui lit une face : « Numériser » lit les recto, puis, la pile retournée, les verso, et le fichier contient les pages dans l’ordre de lecture.</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatique</translation>
    </message>
    <message>
        <source>The language the pages are written in. Automatic reads each page in the installed language it is written in.</source>
        <translation>La langue dans laquelle les pages sont écrites. Automatique lit chaque page dans la langue installée dans laquelle elle est écrite.</translation>
    </message>
    <message>
        <source>Keep each page as one picture</source>
        <translation>Garder chaque page en une seule image</translation>
    </message>
    <message>
        <source>Pages stay as scanned, one picture each, instead of their text, photographs and paper kept apart; files are larger.</source>
        <translation>Les pages restent telles que numérisées, une image chacune, au lieu de séparer leur texte, leurs photos et le papier ; les fichiers sont plus volumineux.</translation>
    </message>
</context>
<context>
    <name>ui::OptionsForm</name>
    <message>
        <source>Paper size</source>
        <translation>Taille du papier</translation>
    </message>
    <message>
        <source>S&amp;ource</source>
        <translation>S&amp;ource</translation>
    </message>
    <message>
        <source>&amp;Mode</source>
        <translation>&amp;Mode</translation>
    </message>
    <message>
        <source>R&amp;esolution</source>
        <translation>&amp;Résolution</translation>
    </message>
    <message>
        <source>Paper si&amp;ze</source>
        <translation>Tai&amp;lle du papier</translation>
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
    <message>
        <source>&amp;Preview</source>
        <translation>A&amp;perçu</translation>
    </message>
    <message>
        <source>C&amp;lear area</source>
        <translation>Effacer la &amp;zone</translation>
    </message>
    <message>
        <source>No scan area to choose.</source>
        <translation>Aucune zone de numérisation à choisir.</translation>
    </message>
    <message>
        <source>Scan area %1 × %2 %5, %3 %5 from the left and %4 %5 from the top. Drag to choose another.</source>
        <translation>Zone de numérisation %1 × %2 %5, à %3 %5 du bord gauche et à %4 %5 du bord supérieur. Faites glisser pour en choisir une autre.</translation>
    </message>
    <message>
        <source>Scan each i&amp;tem separately</source>
        <translation>Numériser &amp;chaque élément séparément</translation>
    </message>
    <message>
        <source>Scan each item separately</source>
        <translation>Numériser chaque élément séparément</translation>
    </message>
    <message>
        <source>One file for each thing found on the glass</source>
        <translation>Un fichier pour chaque objet trouvé sur la vitre</translation>
    </message>
    <message>
        <source>Area set to the paper found: %1 × %2 mm</source>
        <translation>Zone réglée sur le papier trouvé : %1 × %2 mm</translation>
    </message>
    <message>
        <source>Area set to the %1 items found: %2 × %3 mm</source>
        <translation>Zone réglée sur les %1 éléments trouvés : %2 × %3 mm</translation>
    </message>
    <message>
        <source>Showing %1. Press on it to choose the area to scan.</source>
        <translation>Affiche %1. Cliquez dessus pour choisir la zone à numériser.</translation>
    </message>
</context>
<context>
    <name>ui::PreviewView</name>
    <message>
        <source>Drag on the preview to choose the area to scan.</source>
        <translation>Faites glisser sur l’aperçu pour choisir la zone à numériser.</translation>
    </message>
    <message>
        <source>Scan area preview</source>
        <translation>Aperçu de la zone de numérisation</translation>
    </message>
</context>
<context>
    <name>ui::RecognitionLanguageNames</name>
    <message>
        <source>English</source>
        <translation>anglais</translation>
    </message>
    <message>
        <source>German</source>
        <translation>allemand</translation>
    </message>
    <message>
        <source>German (Fraktur)</source>
        <translation>allemand (Fraktur)</translation>
    </message>
    <message>
        <source>French</source>
        <translation>français</translation>
    </message>
    <message>
        <source>Spanish</source>
        <translation>espagnol</translation>
    </message>
    <message>
        <source>Italian</source>
        <translation>italien</translation>
    </message>
    <message>
        <source>Portuguese</source>
        <translation>portugais</translation>
    </message>
    <message>
        <source>Dutch</source>
        <translation>néerlandais</translation>
    </message>
    <message>
        <source>Danish</source>
        <translation>danois</translation>
    </message>
    <message>
        <source>Swedish</source>
        <translation>suédois</translation>
    </message>
    <message>
        <source>Norwegian</source>
        <translation>norvégien</translation>
    </message>
    <message>
        <source>Finnish</source>
        <translation>finnois</translation>
    </message>
    <message>
        <source>Polish</source>
        <translation>polonais</translation>
    </message>
    <message>
        <source>Czech</source>
        <translation>tchèque</translation>
    </message>
    <message>
        <source>Slovak</source>
        <translation>slovaque</translation>
    </message>
    <message>
        <source>Hungarian</source>
        <translation>hongrois</translation>
    </message>
    <message>
        <source>Romanian</source>
        <translation>roumain</translation>
    </message>
    <message>
        <source>Greek</source>
        <translation>grec</translation>
    </message>
    <message>
        <source>Turkish</source>
        <translation>turc</translation>
    </message>
    <message>
        <source>Russian</source>
        <translation>russe</translation>
    </message>
    <message>
        <source>Ukrainian</source>
        <translation>ukrainien</translation>
    </message>
    <message>
        <source>Bulgarian</source>
        <translation>bulgare</translation>
    </message>
    <message>
        <source>Croatian</source>
        <translation>croate</translation>
    </message>
    <message>
        <source>Serbian</source>
        <translation>serbe</translation>
    </message>
    <message>
        <source>Slovenian</source>
        <translation>slovène</translation>
    </message>
    <message>
        <source>Catalan</source>
        <translation>catalan</translation>
    </message>
    <message>
        <source>Latin</source>
        <translation>latin</translation>
    </message>
    <message>
        <source>Arabic</source>
        <translation>arabe</translation>
    </message>
    <message>
        <source>Hebrew</source>
        <translation>hébreu</translation>
    </message>
    <message>
        <source>Chinese (Simplified)</source>
        <translation>chinois (simplifié)</translation>
    </message>
    <message>
        <source>Chinese (Traditional)</source>
        <translation>chinois (traditionnel)</translation>
    </message>
    <message>
        <source>Japanese</source>
        <translation>japonais</translation>
    </message>
    <message>
        <source>Korean</source>
        <translation>coréen</translation>
    </message>
</context>
<context>
    <name>ui::ScanReport</name>
    <message>
        <source>Scanning…</source>
        <translation>Numérisation en cours…</translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation>%1 enregistré</translation>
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
        <source>Scan complete.</source>
        <translation>Numérisation terminée.</translation>
    </message>
    <message>
        <source>The scan failed.</source>
        <translation>La numérisation a échoué.</translation>
    </message>
    <message>
        <source>The scanner has sent nothing for %1 s</source>
        <translation>Le scanner n’a rien envoyé depuis %1 s</translation>
    </message>
    <message>
        <source>Waiting for the text of the scanned pages… Press Escape to save them without it.</source>
        <translation>En attente du texte des pages numérisées… Appuyez sur Échap pour les enregistrer sans texte.</translation>
    </message>
    <message>
        <source>Saving the pages without their text…</source>
        <translation>Enregistrement des pages sans leur texte…</translation>
    </message>
    <message>
        <source>Recognising text on page %1…</source>
        <translation>Reconnaissance du texte de la page %1…</translation>
    </message>
    <message>
        <source>Saved %1, without the text of page %2: it could not be read.</source>
        <translation>%1 enregistré, sans le texte de la page %2 : il n’a pas pu être lu.</translation>
    </message>
    <message>
        <source>Saved %1 without its text: the text could not be read.</source>
        <translation>%1 enregistré sans son texte : le texte n’a pas pu être lu.</translation>
    </message>
    <message>
        <source>Saved %1, without the text of pages %2: it could not be read.</source>
        <translation>%1 enregistré, sans le texte des pages %2 : il n’a pas pu être lu.</translation>
    </message>
    <message>
        <source>Page %1 is kept as one picture: its layers could not be made.</source>
        <translation>La page %1 reste une seule image : ses calques n’ont pas pu être créés.</translation>
    </message>
    <message>
        <source>It is kept as one picture: its layers could not be made.</source>
        <translation>Elle reste une seule image : ses calques n’ont pas pu être créés.</translation>
    </message>
    <message>
        <source>Pages %1 are kept as one picture each: their layers could not be made.</source>
        <translation>Les pages %1 restent chacune une seule image : leurs calques n’ont pas pu être créés.</translation>
    </message>
    <message>
        <source>Skipped a blank page</source>
        <translation>Une page blanche ignorée</translation>
    </message>
    <message>
        <source>Turn the stack over and press Scan to read the backs.</source>
        <translation>Retournez la pile et appuyez sur « Numériser » pour lire les verso.</translation>
    </message>
    <message>
        <source>The scanner is warming up…</source>
        <translation>Le scanner est en préchauffage…</translation>
    </message>
</context>
<context>
    <name>ui::ScannedPages</name>
    <message>
        <source>%1, page %2</source>
        <translation>%1, page %2</translation>
    </message>
</context>
<context>
    <name>ui::ScannedPagesStrip</name>
    <message>
        <source>Scanne&amp;d pages</source>
        <translation>Page&amp;s numérisées</translation>
    </message>
    <message>
        <source>Scanned pages</source>
        <translation>Pages numérisées</translation>
    </message>
    <message>
        <source>1 blank page skipped</source>
        <translation>1 page blanche ignorée</translation>
    </message>
    <message numerus="yes">
        <source>%n blank pages skipped</source>
        <translation>
            <numerusform>%n page blanche ignorée</numerusform>
            <numerusform>%n pages blanches ignorées</numerusform>
        </translation>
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
        <source>Display mode</source>
        <translation>Mode d’affichage</translation>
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
        <source>&amp;Cancel</source>
        <translation>&amp;Annuler</translation>
    </message>
    <message>
        <source>&amp;Scan</source>
        <translation>N&amp;umériser</translation>
    </message>
    <message>
        <source>S&amp;imple</source>
        <translation>S&amp;imple</translation>
    </message>
    <message>
        <source>&amp;Advanced</source>
        <translation>A&amp;vancé</translation>
    </message>
    <message>
        <source>Options can be changed when the scanner is done.</source>
        <translation>Les réglages pourront être modifiés quand le scanner aura terminé.</translation>
    </message>
</context>
</TS>
