-- The five tables of the vendor's account database, as far as the program reads them.
CREATE TABLE admin_ab28 (
    id INT AUTO_INCREMENT PRIMARY KEY,
    MachineID TEXT,
    contactSupportLink TEXT,
    SecureKey TEXT,
    txtBackfillPath TEXT,
    NetworkDataPathGet TEXT,
    NetworkDataPathPost TEXT
);
CREATE TABLE VersionAutoUpdator_FLXD (
    LatestVersionRT VARCHAR(32),
    LatestVersionPath TEXT
);
CREATE TABLE BroadcastMsg_AB (
    message TEXT
);
CREATE TABLE Brixel_settings (
    ID INT PRIMARY KEY,
    TodaysDateAtServer VARCHAR(32),
    oneDayBackfillPath TEXT,
    fiveDayBackfillPath TEXT
);
CREATE TABLE Contract (
    Symbol VARCHAR(128) NOT NULL,
    Exch VARCHAR(16) NOT NULL,
    INDEX by_exchange (Exch, Symbol)
);
